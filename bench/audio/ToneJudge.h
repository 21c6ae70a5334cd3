#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Judges the continuity of a steady chord of tones carried by an Opus RTP stream, as a listener
/// would hear it: the packets are decoded in sequence order and every tone's phase is read every
/// 10 ms against a clock that runs on with the samples. A piece of sound left out (or played
/// twice) turns each tone's phase by that tone's advance over the piece; the size of the piece is
/// the shift within +-2 s that best explains all the turns together.
class ToneJudge
{
public:
    struct Packet
    {
        uint16_t seq = 0;
        uint32_t timestamp = 0;
        bool marker = false;
        uint64_t arrivalMs = 0; ///< when it arrived (steady clock of qnrtp::steadyMs)
        std::vector<uint8_t> payload;
    };

    /// One place where the chord's phases stepped, or where our timestamps moved.
    struct Step
    {
        double at = 0;          ///< seconds into the decoded stream
        uint64_t arrivalMs = 0; ///< arrival of the packet that carried it
        double shiftMs = 0;     ///< sound left out (positive) or played twice (negative)
        bool excluded = false;  ///< within a window that is not judged
    };

    struct Verdict
    {
        double seconds = 0;      ///< sound judged (after the first second)
        int piecesLeftOut = 0;   ///< pieces of 10 ms missing (or repeated) where the tones went on
        int phaseSteps = 0;      ///< places where that happened
        int clockMoves = 0;      ///< RTP timestamp steps other than the previous packet's samples
        int lostInTransit = 0;   ///< sequence numbers that never arrived
        int silences = 0;        ///< stretches where the chord fell silent (the sink itself)
        double noise = 0;        ///< 99th percentile of the largest turn over 20 ms between steady readings
        std::vector<Step> steps; ///< every phase step, excluded ones too
        std::vector<Step> moves; ///< every clock move (shiftMs: how far the timestamps stepped)
    };

    /// Arrival windows (steady ms, from..to) whose readings and clock moves are not judged.
    using Windows = std::vector<std::pair<uint64_t, uint64_t>>;

    /// Largest turn (degrees) of any tone over 20 ms (two readings) that still counts as steady;
    /// a larger one that stays is a step.
    static constexpr double kThreshold = 15;

    ToneJudge(std::vector<double> frequencies, int sampleRate);

    /// `packets` in the order they arrived; the first `skipSeconds` of sound are not judged.
    Verdict judge(std::vector<Packet> packets, double skipSeconds, const Windows &excluded = {}) const;

    /// The shift in samples (within +-maxShift) whose turns of the tones best match `turns`
    /// (degrees, one per tone): what a step in the decoded stream left out or repeated.
    long estimateShift(const std::vector<double> &turns, long maxShift) const;
    /// The least turn (degrees) of the tone that turns most, over every shift from `from` to `to`
    /// samples: how far a loss of any size in that range moves at least one phase. `at` receives
    /// the worst shift.
    double leastLargestTurn(long from, long to, long *at = nullptr) const;

    /// The first `first` steps (excluded ones or the others): seconds from `originMs` by arrival,
    /// and size.
    static std::string describe(const std::vector<Step> &steps, bool excluded, size_t first,
                                uint64_t originMs);

private:
    struct Reading
    {
        std::vector<double> phase; ///< degrees, one per tone
        double level = 0;
        uint64_t arrivalMs = 0;
    };
    std::vector<Reading> read(const std::vector<int16_t> &track, const std::vector<uint64_t> &arrivals,
                              size_t skip) const;
    void findSteps(const std::vector<Reading> &readings, double skipSeconds, const Windows &excluded,
                   Verdict &v) const;

    const std::vector<double> m_frequencies;
    const int m_rate;
    const size_t m_chunk;
    std::vector<double> m_basis; ///< cos and sin of every tone over one chunk
    std::vector<double> m_solve; ///< the inverse of the basis' Gram matrix (joint fit of all tones)
};
