#pragma once

// Helpers of the fuzz targets. Single-threaded, as libFuzzer and the replay driver call a target.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdio>
#include <random>

namespace QnFuzz {

/// How many inputs of one run got past a target's first parse (the JSON or protobuf decoding of
/// the peer's bytes): a target whose inputs mostly stop there fuzzes little beyond it. The share
/// is printed to stderr when the process ends (libFuzzer's -runs / -max_total_time end with exit(),
/// and so does the corpus replay).
struct ParseShare
{
    long long inputs = 0;
    long long passed = 0;

    ~ParseShare()
    {
        if (inputs > 0)
            std::fprintf(stderr, "past the parse: %lld of %lld inputs (%.1f %%)\n", passed, inputs,
                         100.0 * double(passed) / double(inputs));
    }
};

/// Records one input; passed: it got past the parse.
inline void countParse(bool passed)
{
    static ParseShare share;
    ++share.inputs;
    if (passed)
        ++share.passed;
}

/// Drops the product's debug, info and warning messages for the rest of the process: a target
/// that logs per input spends its time writing. Critical and fatal messages still go out. Later
/// calls do nothing.
inline void quietLogs()
{
    // Disabled categories skip formatting too; the handler catches messages without a category.
    static const bool filtered =
        (QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false")),
         true);
    (void)filtered;
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                previous(type, context, text);
        });
}

/// The random source of the structure-aware mutators, seeded by libFuzzer for each mutation.
using Rng = std::minstd_rand;

/// A number in 0..n-1 (0 when n is not above 0).
inline int pick(Rng &rng, int n)
{
    return n > 0 ? int(rng() % unsigned(n)) : 0;
}

/// One of values.
template<class T, std::size_t N> T pickOf(Rng &rng, const T (&values)[N])
{
    return values[pick(rng, int(N))];
}

} // namespace QnFuzz
