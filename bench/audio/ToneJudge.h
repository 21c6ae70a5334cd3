#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Judges the continuity of a steady tone carried by an Opus RTP stream, as a listener would hear
/// it: the packets are decoded in sequence order and the tone's phase is read every 10 ms against
/// a clock of its own. A piece of sound left out (or played twice) turns the phase by the tone's
/// advance over that piece: 10 ms of 1013 Hz turn it by 47 degrees.
class ToneJudge
{
public:
    struct Packet
    {
        uint16_t seq = 0;
        uint32_t timestamp = 0;
        bool marker = false;
        std::vector<uint8_t> payload;
    };

    struct Verdict
    {
        double seconds = 0;    ///< sound judged (after the first second)
        int piecesLeftOut = 0; ///< pieces of 10 ms missing (or repeated) where the tone went on
        int phaseSteps = 0;    ///< places where that happened
        int clockMoves = 0;    ///< RTP timestamp steps other than the previous packet's samples
        int lostInTransit = 0; ///< sequence numbers that never arrived
        int silences = 0;      ///< stretches where the tone fell silent (the sink itself)
        std::string where;     ///< the first few steps: seconds into the stream and size
    };

    ToneJudge(double frequency, int sampleRate) : m_frequency(frequency), m_rate(sampleRate) {}

    /// `packets` in the order they arrived; the first `skipSeconds` of sound are not judged.
    Verdict judge(std::vector<Packet> packets, double skipSeconds) const;

private:
    const double m_frequency;
    const int m_rate;
};
