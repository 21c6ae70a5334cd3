// Structure-aware mutation for fuzz_lyninput (libFuzzer builds only): most inputs stay one
// well-formed reverse-input message, so that runs explore injection instead of the JSON refusals;
// one input in eight is mutated as raw bytes, which keeps the strict scan and the parser fuzzed.
#include "common/json/QnPeerJson.h"
#include "fuzz/QnFuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// libFuzzer's byte mutator: it changes data in place, never past maxSize, and returns the new
// length.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

using QnFuzz::pick;
using QnFuzz::pickOf;
using QnFuzz::Rng;

// The keys a receiver's input messages carry, at any level.
const QStringList kKeys = {"type", "data",      "x",    "y",      "width",   "height",   "button",
                           "key",  "modifiers", "text", "cursor", "pointId", "pressure", "area",
                           "left", "right",     "top",  "bottom", "id",      "senderId"};

// Picks one of three sources with equal weight: a listed edge value, an integer offset by -500, or
// a fraction in steps of 1/256. Here pick(rng, n) is read as 0 to n-1, as its use as an index
// elsewhere in this file requires.
double interestingNumber(Rng &rng)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    // Screen sizes, key codes and modifiers the receiver sends, and the ends of the ranges.
    static const double values[] = {
        0,    1,     -1,     2,      14,       15,       540,          960,           1080,
        1920, 0.5,   -0.5,   65,     16777248, 33554432, 2147483647.0, -2147483648.0, 1e7,
        -1e7, 1e300, -1e300, 1e-300, kMax};
    switch (pick(rng, 3)) {
    case 0:
        return pickOf(rng, values);
    case 1:
        return pick(rng, 4000) - 500;
    default:
        // The draw spans -524288 to 524287 after the shift, so the result runs from -2048 up to
        // just below 2048: a draw of 524416 gives 128 / 256 = 0.5.
        return (pick(rng, 1 << 20) - (1 << 19)) / 256.0;
    }
}

QJsonValue randomValue(Rng &rng, int depth)
{
    // From depth 3 on, only cases 0 to 4 can come up, so every value made there is a scalar and
    // nesting ends. Below depth 3, numbers have a weight of 3 in 8.
    switch (pick(rng, depth < 3 ? 8 : 5)) {
    case 0:
    case 1:
    case 2:
        return interestingNumber(rng);
    case 3:
        return pick(rng, 2) ? QJsonValue(QStringLiteral("rx"))
                            : QJsonValue(QString::fromUtf8("a\xe2\x82\xac\n"));
    case 4:
        return pick(rng, 2) ? QJsonValue(bool(pick(rng, 2))) : QJsonValue();
    case 5:
    // Points carry a fixed 960 by 540 size with random coordinates, and half of them get a pointId
    // from 0 to 11.
    case 6: { // a pointer or touch point
        QJsonObject point{
            {"x", interestingNumber(rng)}, {"y", interestingNumber(rng)}, {"width", 960}, {"height", 540}};
        if (pick(rng, 2))
            point.insert(QStringLiteral("pointId"), pick(rng, 12));
        return point;
    }
    default: {
        QJsonArray points;
        // Runs pick(rng, 4) + 1 times: a draw of 2 gives three elements. Each element is made at
        // depth 3, so it is a scalar.
        for (int i = pick(rng, 4); i >= 0; --i)
            points.append(randomValue(rng, 3));
        return points;
    }
    }
}

// The buffer is grown to twice the text plus 8 bytes so the mutator can lengthen it; "rx" gets 12
// bytes. fromUtf8 then replaces byte sequences that are not UTF-8, so the result is always a valid
// string.
QString mutateText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int size = bytes.size();
    bytes.resize(size * 2 + 8);
    const size_t used =
        LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(bytes.data()), size_t(size), size_t(bytes.size()));
    bytes.resize(int(used));
    return QString::fromUtf8(bytes);
}

// Containers below depth 4 are edited in place three times in four. Otherwise a number is nudged
// or scaled, a string is byte-mutated, or the value is replaced by a fresh one of any type.
QJsonValue mutateValue(const QJsonValue &value, Rng &rng, int depth)
{
    if (value.isObject() && depth < 4 && pick(rng, 4)) {
        QJsonObject object = value.toObject();
        const QStringList keys = object.keys();
        switch (pick(rng, 4)) {
        case 0:
            // The key may already exist, in which case its value is overwritten.
            object.insert(kKeys.at(pick(rng, kKeys.size())), randomValue(rng, depth + 1));
            break;
        case 1:
            if (!keys.isEmpty())
                object.remove(keys.at(pick(rng, keys.size())));
            break;
        default:
            if (keys.isEmpty()) {
                object.insert(kKeys.at(pick(rng, kKeys.size())), randomValue(rng, depth + 1));
            } else {
                const QString key = keys.at(pick(rng, keys.size()));
                object.insert(key, mutateValue(object.value(key), rng, depth + 1));
            }
        }
        return object;
    }
    if (value.isArray() && depth < 4 && pick(rng, 4)) {
        QJsonArray array = value.toArray();
        // The index is drawn before the branch and used only when the array has elements.
        const int i = pick(rng, array.size());
        switch (pick(rng, 4)) {
        case 0:
            // Copying an existing element gives a duplicate point, such as a repeated touch
            // contact.
            array.append(array.isEmpty() ? randomValue(rng, depth + 1) : array.at(i)); // a repeated point
            break;
        case 1:
            if (!array.isEmpty())
                array.removeAt(i);
            break;
        default:
            if (array.isEmpty())
                array.append(randomValue(rng, depth + 1));
            else
                array.replace(i, mutateValue(array.at(i), rng, depth + 1));
        }
        return array;
    }
    if (value.isDouble() && pick(rng, 2))
        return pick(rng, 2) ? value.toDouble() + (pick(rng, 21) - 10)
                            : value.toDouble() * interestingNumber(rng);
    if (value.isString() && pick(rng, 2))
        return mutateText(value.toString());
    // This also swaps containers at depth 4 or more for a new value, possibly of another type.
    return randomValue(rng, depth);
}

// A message of a random type with data of the usual shape: the start for an input that does not
// parse.
QJsonObject freshMessage(Rng &rng)
{
    // Types 1 to 14. Types 7 to 9 get an array of one value, 12 a text object, and 5 and 6 a key
    // with modifiers. The sender "rx" matches the receiver the target connects.
    const int type = 1 + pick(rng, 14);
    QJsonValue data = randomValue(rng, 3);
    if (type >= 7 && type <= 9)
        data = QJsonArray{randomValue(rng, 3)};
    else if (type == 12)
        data = QJsonObject{{"text", QStringLiteral("abc")}};
    else if (type == 5 || type == 6)
        data = QJsonObject{{"key", 65}, {"modifiers", 0}};
    return QJsonObject{{"type", type}, {"data", data}, {"id", "pc"}, {"senderId", "rx"}};
}

} // namespace

// Only one call in eight mutates raw bytes. The rest edit the parsed message, or a fresh one when
// the bytes do not parse.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    Rng rng(seed);
    if (pick(rng, 8) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const std::optional<QJsonObject> parsed =
        parsePeerObject(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    QJsonObject message = parsed ? *parsed : freshMessage(rng);
    for (int rounds = 1 + pick(rng, 3); rounds > 0; --rounds) {
        // A round replaces the type one time in six: seven times in eight with a valid type,
        // otherwise with an edge or fractional number.
        if (pick(rng, 6) == 0)
            message.insert(QStringLiteral("type"), pick(rng, 8) ? 1 + pick(rng, 14) : interestingNumber(rng));
        else if (const QJsonValue next = mutateValue(message, rng, 0); next.isObject())
            message = next.toObject();
    }
    const QByteArray out = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // JSON too long for the buffer falls back to a raw mutation of the unchanged input.
    if (size_t(out.size()) > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.constData(), size_t(out.size()));
    return size_t(out.size());
}
