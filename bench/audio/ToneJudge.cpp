#include "bench/audio/ToneJudge.h"

#include "QnScreenShare/h264/OpusCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

/// Two readings after a step agree within this (degrees) once the stream has settled.
constexpr double kSettled = 10;
/// Readings (10 ms each) a step may take to settle; one that never does is measured at the last.
constexpr size_t kSettleReadings = 20;

double wrapDegrees(double d)
{
    d = std::fmod(d, 360.0);
    if (d > 180)
        d -= 360;
    else if (d <= -180)
        d += 360;
    return d;
}

/// The fraction of a cycle in `cycles`, in degrees, wrapped to (-180, 180].
double cycleDegrees(double cycles)
{
    return wrapDegrees(360.0 * (cycles - std::floor(cycles)));
}

/// Inverts the symmetric positive matrix `a` (n x n, row-major) in place by Gauss-Jordan.
void invert(std::vector<double> &a, size_t n)
{
    std::vector<double> inv(n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
        inv[i * n + i] = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c]))
                pivot = r;
        for (size_t k = 0; k < n; ++k) {
            std::swap(a[c * n + k], a[pivot * n + k]);
            std::swap(inv[c * n + k], inv[pivot * n + k]);
        }
        const double p = a[c * n + c];
        for (size_t k = 0; k < n; ++k) {
            a[c * n + k] /= p;
            inv[c * n + k] /= p;
        }
        for (size_t r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double f = a[r * n + c];
            for (size_t k = 0; k < n; ++k) {
                a[r * n + k] -= f * a[c * n + k];
                inv[r * n + k] -= f * inv[c * n + k];
            }
        }
    }
    a.swap(inv);
}

bool within(const ToneJudge::Windows &windows, uint64_t ms)
{
    return std::any_of(windows.begin(), windows.end(),
                       [ms](const auto &w) { return ms >= w.first && ms <= w.second; });
}

} // namespace

ToneJudge::ToneJudge(std::vector<double> frequencies, int sampleRate)
    : m_frequencies(std::move(frequencies)), m_rate(sampleRate), m_chunk(size_t(sampleRate / 100))
{
    // Every tone's cosine and sine over one chunk, and the inverse of their Gram matrix: the
    // least-squares fit of all tones at once, so one tone's reading holds none of the others.
    const size_t k = 2 * m_frequencies.size();
    m_basis.resize(k * m_chunk);
    for (size_t i = 0; i < m_frequencies.size(); ++i)
        for (size_t m = 0; m < m_chunk; ++m) {
            const double a = 2 * M_PI * m_frequencies[i] * double(m) / m_rate;
            m_basis[(2 * i) * m_chunk + m] = std::cos(a);
            m_basis[(2 * i + 1) * m_chunk + m] = std::sin(a);
        }
    m_solve.assign(k * k, 0.0);
    for (size_t r = 0; r < k; ++r)
        for (size_t c = 0; c < k; ++c)
            for (size_t m = 0; m < m_chunk; ++m)
                m_solve[r * k + c] += m_basis[r * m_chunk + m] * m_basis[c * m_chunk + m];
    invert(m_solve, k);
}

long ToneJudge::estimateShift(const std::vector<double> &turns, long maxShift) const
{
    long best = 0;
    double bestCost = 1e300;
    for (long s = -maxShift; s <= maxShift; ++s) {
        double cost = 0;
        for (size_t i = 0; i < m_frequencies.size() && cost < bestCost; ++i) {
            const double e = wrapDegrees(turns[i] - cycleDegrees(m_frequencies[i] * double(s) / m_rate));
            cost += e * e;
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = s;
        }
    }
    return best;
}

double ToneJudge::leastLargestTurn(long from, long to, long *at) const
{
    double least = 360;
    for (long d = from; d <= to; ++d) {
        double largest = 0;
        for (double f : m_frequencies)
            largest = std::max(largest, std::fabs(cycleDegrees(f * double(d) / m_rate)));
        if (largest < least) {
            least = largest;
            if (at)
                *at = d;
        }
    }
    return least;
}

std::vector<ToneJudge::Reading> ToneJudge::read(const std::vector<int16_t> &track,
                                                const std::vector<uint64_t> &arrivals, size_t skip) const
{
    // Every tone's phase and the chord's level every 10 ms, against a clock that runs on with
    // the samples: x[n] = sum R cos(w n + phase).
    const size_t k = 2 * m_frequencies.size();
    std::vector<Reading> readings;
    std::vector<double> b(k), c(k);
    for (size_t from = skip; from + m_chunk <= track.size(); from += m_chunk) {
        for (size_t r = 0; r < k; ++r) {
            double sum = 0;
            for (size_t m = 0; m < m_chunk; ++m)
                sum += track[from + m] * m_basis[r * m_chunk + m];
            b[r] = sum;
        }
        for (size_t r = 0; r < k; ++r) {
            c[r] = 0;
            for (size_t q = 0; q < k; ++q)
                c[r] += m_solve[r * k + q] * b[q];
        }
        Reading reading;
        reading.arrivalMs = arrivals[from / m_chunk];
        double power = 0;
        for (size_t i = 0; i < m_frequencies.size(); ++i) {
            const double local = std::atan2(-c[2 * i + 1], c[2 * i]) * 180 / M_PI;
            reading.phase.push_back(
                wrapDegrees(local - cycleDegrees(m_frequencies[i] * double(from) / m_rate)));
            power += c[2 * i] * c[2 * i] + c[2 * i + 1] * c[2 * i + 1];
        }
        reading.level = std::sqrt(power);
        readings.push_back(std::move(reading));
    }
    return readings;
}

void ToneJudge::findSteps(const std::vector<Reading> &readings, double skipSeconds, const Windows &excluded,
                          Verdict &v) const
{
    std::vector<double> levels;
    for (const Reading &r : readings)
        levels.push_back(r.level);
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    const double quiet = 0.3 * levels[levels.size() / 2];
    const auto loud = [&](size_t j) { return j < readings.size() && readings[j].level >= quiet; };
    const auto largest = [this](const Reading &a, const Reading &b) {
        double m = 0;
        for (size_t i = 0; i < m_frequencies.size(); ++i)
            m = std::max(m, std::fabs(wrapDegrees(a.phase[i] - b.phase[i])));
        return m;
    };
    const auto settled = [&](size_t k) {
        return loud(k) && loud(k + 1) && largest(readings[k + 1], readings[k]) <= kSettled;
    };

    // Each reading is held against the one two before it, so a reading that straddles a cut (a
    // mixture of both sides) neither hides the step nor splits it. Once the phases turned, they
    // are followed until two readings in a row agree: a step when they stay turned against the
    // last reading before it, a passing disturbance of the codec when they came back.
    std::vector<double> steady; // the largest turns over 20 ms where nothing stepped
    size_t since = 0;           // readings from here on are compared (the chord sounded throughout)
    bool silent = false;
    for (size_t j = 0; j < readings.size(); ++j) {
        if (!loud(j)) {
            if (!silent)
                ++v.silences;
            silent = true;
            since = j + 1;
            continue;
        }
        silent = false;
        if (j < since + 2)
            continue;
        const size_t before = j - 2;
        const double turn = largest(readings[j], readings[before]);
        if (turn <= ToneJudge::kThreshold) {
            steady.push_back(turn);
            continue;
        }
        size_t k = j;
        while (k < j + kSettleReadings && loud(k + 1) && !settled(k))
            ++k;
        std::vector<double> turns;
        for (size_t i = 0; i < m_frequencies.size(); ++i)
            turns.push_back(wrapDegrees(readings[k].phase[i] - readings[before].phase[i]));
        since = k; // the next comparisons begin with the reading the phases hold at
        j = k;
        if (largest(readings[k], readings[before]) <= ToneJudge::kThreshold)
            continue; // came back
        const long shift = estimateShift(turns, 2 * m_rate);
        if (std::labs(shift) < long(m_chunk) / 20)
            continue; // no piece explains it: the codec's noise
        Step step;
        step.at = skipSeconds + double(before + 1) * double(m_chunk) / m_rate;
        step.arrivalMs = readings[before + 1].arrivalMs;
        step.shiftMs = 1000.0 * double(shift) / m_rate;
        step.excluded = within(excluded, step.arrivalMs);
        if (!step.excluded) {
            ++v.phaseSteps;
            v.piecesLeftOut += std::max(1, int(std::lround(std::fabs(step.shiftMs) / 10)));
        }
        v.steps.push_back(step);
    }
    if (!steady.empty()) {
        const auto at = steady.begin() + long(double(steady.size() - 1) * 0.99);
        std::nth_element(steady.begin(), at, steady.end());
        v.noise = *at;
    }
}

ToneJudge::Verdict ToneJudge::judge(std::vector<Packet> packets, double skipSeconds,
                                    const Windows &excluded) const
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
    std::vector<int16_t> track;     // the left channel, as decoded in order
    std::vector<uint64_t> arrivals; // per 10 ms of the track: when the packet that began it arrived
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
        const int32_t step = int32_t(p.timestamp - previousTimestamp) - previousSamples;
        if (havePrevious && kv.first == previousSeq + 1 && track.size() >= skip && step != 0) {
            Step move{double(track.size()) / m_rate, p.arrivalMs, 1000.0 * step / m_rate,
                      within(excluded, p.arrivalMs)};
            v.moves.push_back(move);
            if (!move.excluded)
                ++v.clockMoves;
        }
        havePrevious = true;
        previousSeq = kv.first;
        previousTimestamp = p.timestamp;
        previousSamples = samples;
        for (int i = 0; i < samples; ++i) {
            if (track.size() % m_chunk == 0)
                arrivals.push_back(p.arrivalMs);
            track.push_back(pcm[2 * i]);
        }
    }

    const std::vector<Reading> readings = read(track, arrivals, skip);
    v.seconds = double(readings.size()) * double(m_chunk) / m_rate;
    if (readings.size() >= 3)
        findSteps(readings, skipSeconds, excluded, v);
    return v;
}

std::string ToneJudge::describe(const std::vector<Step> &steps, bool excluded, size_t first,
                                uint64_t originMs)
{
    std::string text;
    size_t shown = 0;
    for (const Step &s : steps) {
        if (s.excluded != excluded)
            continue;
        if (shown++ == first) {
            text += ", ...";
            break;
        }
        char item[64];
        std::snprintf(item, sizeof item, "%s%.2f s: %+.1f ms", text.empty() ? "" : ", ",
                      double(int64_t(s.arrivalMs - originMs)) / 1000, s.shiftMs);
        text += item;
    }
    return text;
}
