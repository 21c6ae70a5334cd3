#pragma once

#include <vector>

/// The chord played into the sink. Its tones' phases, taken together, never come back to where
/// they were for any shift from 10 ms to 2 s: a piece of sound of any such size left out (or played
/// twice) turns at least one tone by far more than the judge's threshold (`bench_audio --selftest`
/// prints the least such turn), and the turns of all tones tell the size of the piece. The tones
/// lie 95 Hz or more from each other, so one 10 ms reading tells each from the others, and Opus
/// keeps their phases within a few degrees. Fewer tones come back too close: the best pairs found
/// return within 3 degrees for some shift under 2 s, the best three within 12, five within 41.
inline const std::vector<double> &chordTones()
{
    static const std::vector<double> tones{351.27, 474.75, 571.01, 707.07, 825.54, 945.61, 1291.54};
    return tones;
}

/// Peak of each tone, as a fraction of full scale: the chord stays below full scale.
constexpr double kToneAmplitude = 0.11;
