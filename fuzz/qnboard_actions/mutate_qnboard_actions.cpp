// Structure-aware mutation for fuzz_qnboard_actions (libFuzzer builds only): an input that parses
// as qnboard::Actions is changed field by field through protobuf reflection and written out again,
// so most inputs reach the board instead of the protobuf refusals; one input in eight is mutated
// as raw bytes, which keeps the decoder itself fuzzed.
#include "QnBrush/qnboard.pb.h"
#include "fuzz/QnFuzzSupport.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using QnFuzz::pick;
using QnFuzz::pickOf;
using QnFuzz::Rng;

// Fields stay small enough that a batch keeps below libFuzzer's input size.
constexpr int kMaxActions = 24;

int64_t interestingInt(Rng &rng)
{
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
    static const int64_t values[] = {0,   1,    -1,   2,     16,        17,        100,      540,
                                     960, 1080, 1920, 65535, kInt32Max, kInt32Min, kInt64Max};
    return pick(rng, 2) ? pickOf(rng, values) : pick(rng, 4000) - 100;
}

double interestingDouble(Rng &rng)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    static const double values[] = {0, 1, -1, 0.5, 3, 960, 1080, 1e9, -1e9, 1e300, 1e-300, kNaN, kInf};
    return pick(rng, 3) ? pick(rng, 200000) / 100.0 - 100 : pickOf(rng, values);
}

// A few ids that actions share, so that moves, deletions and edits meet the items drawn before;
// colours, a sender and the JSON text that untyped actions carry.
std::string interestingText(Rng &rng)
{
    static const char *const values[] = {"",
                                         "{0b6a2b8e-1d7f-4c1e-9a55-3f0e8f2b7c11}",
                                         "{5d1c9e0a-8b44-4f6d-a2c3-7e9b1f0d2a66}",
                                         "0b6a2b8e-1d7f-4c1e-9a55-3f0e8f2b7c11",
                                         "#ff0000",
                                         "#80112233",
                                         "red",
                                         "rx",
                                         "{\"x\":1,\"y\":2}",
                                         "http://127.0.0.1/a.png"};
    return pickOf(rng, values);
}

// Byte mutations of a text, kept valid UTF-8: proto3 refuses a string field that is not.
std::string mutateText(std::string text)
{
    const size_t size = text.size();
    text.resize(size * 2 + 8);
    text.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(&text[0]), size, text.size()));
    return QString::fromUtf8(text.data(), int(text.size())).toStdString();
}

void mutateMessage(Message &message, Rng &rng, int depth);

void setScalar(Message &message, const FieldDescriptor *field, Rng &rng)
{
    const Reflection *r = message.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(&message, field, int32_t(interestingInt(rng)));
        break;
    case FieldDescriptor::CPPTYPE_UINT32:
        r->SetUInt32(&message, field, uint32_t(interestingInt(rng)));
        break;
    case FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(&message, field, interestingInt(rng));
        break;
    case FieldDescriptor::CPPTYPE_UINT64:
        r->SetUInt64(&message, field, uint64_t(interestingInt(rng)));
        break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
        r->SetDouble(&message, field, interestingDouble(rng));
        break;
    case FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(&message, field, float(interestingDouble(rng)));
        break;
    case FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(&message, field, pick(rng, 2) != 0);
        break;
    case FieldDescriptor::CPPTYPE_ENUM: // proto3 enums are open: also numbers beyond the names
        r->SetEnumValue(&message, field,
                        pick(rng, 8) ? pick(rng, field->enum_type()->value_count())
                                     : int(interestingInt(rng)));
        break;
    case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(&message, field,
                     pick(rng, 2) ? interestingText(rng) : mutateText(r->GetString(message, field)));
        break;
    case FieldDescriptor::CPPTYPE_MESSAGE: // setting a payload selects it in the oneof
        mutateMessage(*r->MutableMessage(&message, field), rng, 0);
        break;
    }
}

void mutateRepeated(Message &message, const FieldDescriptor *field, Rng &rng, int depth)
{
    const Reflection *r = message.GetReflection();
    const int n = r->FieldSize(message, field);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        return; // the schema repeats messages only
    switch (pick(rng, 5)) {
    case 0:
        if (n < kMaxActions)
            mutateMessage(*r->AddMessage(&message, field), rng, depth + 1);
        break;
    case 1:
        if (n < kMaxActions && n > 0)
            r->AddMessage(&message, field)->CopyFrom(r->GetRepeatedMessage(message, field, pick(rng, n)));
        break;
    case 2:
        if (n > 0) {
            r->SwapElements(&message, field, pick(rng, n), n - 1);
            r->RemoveLast(&message, field);
        }
        break;
    default:
        if (n > 0)
            mutateMessage(*r->MutableRepeatedMessage(&message, field, pick(rng, n)), rng, depth + 1);
        else
            mutateMessage(*r->AddMessage(&message, field), rng, depth + 1);
    }
}

void mutateMessage(Message &message, Rng &rng, int depth)
{
    const auto *descriptor = message.GetDescriptor();
    if (descriptor->field_count() == 0 || depth > 3)
        return;
    const FieldDescriptor *field = descriptor->field(pick(rng, descriptor->field_count()));
    if (field->is_repeated())
        mutateRepeated(message, field, rng, depth);
    else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
        mutateMessage(*message.GetReflection()->MutableMessage(&message, field), rng, depth + 1);
    else
        setScalar(message, field, rng);
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    Rng rng(seed);
    if (pick(rng, 8) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    qnboard::Actions actions;
    if (!actions.ParseFromArray(data, int(size)))
        actions.Clear();
    for (int rounds = 1 + pick(rng, 4); rounds > 0; --rounds)
        mutateMessage(actions, rng, 0);
    std::string out;
    if (!actions.SerializeToString(&out) || out.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
