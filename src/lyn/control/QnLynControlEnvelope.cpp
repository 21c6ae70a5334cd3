/*
 * Builds and parses the compact JSON envelopes used on the control channels. An outgoing request
 * carries the sender id, nick name, type, request id and a data object. Incoming answers and
 * requests are parsed into plain structs whose fields default to empty or zero when absent or of
 * the wrong kind. All parsing goes through parseObject(), which rejects empty or oversized input
 * before the peer JSON parser sees it. Two predicates test peer-supplied ids and file names
 * against fixed rules.
 */
#include "lyn/control/QnLynControlEnvelope.h"

#include "common/json/QnPeerJson.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <limits>

namespace QnLynControl {
namespace {

// isObject separates "not a JSON object" from a valid empty object, since both return an empty
// QJsonObject.
QJsonObject parseObject(const QByteArray &bytes, bool *isObject)
{
    *isObject = false;
    // The size is checked first, so an oversized payload is never parsed.
    if (bytes.isEmpty() || bytes.size() > kMaxControlBytes)
        return QJsonObject();
    const std::optional<QJsonObject> parsed = parsePeerObject(bytes);
    if (!parsed)
        return QJsonObject();
    *isObject = true;
    return *parsed;
}

QString connectFailedText()
{
    // Translated under the QnLynHttp context, so it shares that class's translations. It is used
    // for every failure that has no server message.
    return QCoreApplication::translate("QnLynHttp", "Connect to the server failed");
}

} // namespace

QString newRequestId()
{
    // WithoutBraces gives the 36-character hyphenated form, which is the key that answers are
    // matched by.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray buildEnvelope(const QString &userId, const QString &nickName, int type, const QString &id,
                         const QJsonObject &data)
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("userId"), userId);
    envelope.insert(QStringLiteral("nickName"), nickName);
    envelope.insert(QStringLiteral("type"), type);
    envelope.insert(QStringLiteral("id"), id);
    envelope.insert(QStringLiteral("data"), data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

int toInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

Answer parseAnswer(const QByteArray &bytes)
{
    Answer answer;
    bool isObject = false;
    const QJsonObject obj = parseObject(bytes, &isObject);
    if (!isObject) {
        answer.errorText = connectFailedText();
        return answer;
    }
    // data is kept even on failure, so callers can read any error details.
    const QJsonValue data = obj.value(QLatin1String("data"));
    if (data.isObject())
        answer.data = data.toObject();
    const QJsonValue code = obj.value(QLatin1String("code"));
    // A missing code means the reply is not a server answer, and it is treated like a failed
    // connection.
    if (code.isUndefined()) {
        answer.errorText = connectFailedText();
        return answer;
    }
    // Only the number 0 means success. A string "0" or any other code fails, with the server's msg
    // when one is present.
    if (code.isDouble() && code.toDouble() == 0.0) {
        answer.success = true;
        return answer;
    }
    const QString msg = obj.value(QLatin1String("msg")).toString();
    answer.errorText = msg.isEmpty() ? connectFailedText() : msg;
    return answer;
}

AnswerHead parseAnswerHead(const QByteArray &bytes)
{
    AnswerHead head;
    const QJsonObject obj = parseObject(bytes, &head.isObject);
    head.id = obj.value(QLatin1String("id")).toString();
    const QJsonValue code = obj.value(QLatin1String("code"));
    // hasCode lets callers tell a real code 0 from an absent or non-numeric code, which toInt()
    // also maps to 0.
    head.hasCode = code.isDouble();
    head.code = toInt(code);
    return head;
}

Request parseRequest(const QByteArray &bytes)
{
    Request r;
    const QJsonObject obj = parseObject(bytes, &r.isObject);
    const QJsonValue type = obj.value(QLatin1String("type"));
    const QJsonValue userId = obj.value(QLatin1String("userId"));
    // The presence flags are kept because type and userId default to 0 and empty when absent or of
    // the wrong kind.
    r.hasType = !type.isUndefined();
    r.hasUserId = !userId.isUndefined();
    r.type = toInt(type);
    r.userId = userId.toString();
    r.nickName = obj.value(QLatin1String("nickName")).toString();
    r.ip = obj.value(QLatin1String("ip")).toString();
    r.id = obj.value(QLatin1String("id")).toString();
    // A data value that is not an object yields an empty object.
    r.data = obj.value(QLatin1String("data")).toObject();
    return r;
}

bool isSafePeerId(const QString &id)
{
    // The pattern is anchored, so the whole id must be 1 to 64 ASCII letters, digits, '_' or '-'.
    // The static compiles it only once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return pattern.match(id).hasMatch();
}

bool isSafeFileName(const QString &name)
{
    // Rejects an empty name, a name over 255 characters, either kind of slash, NUL, and any "..",
    // even inside a name such as "a..b".
    return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) &&
           !name.contains(QChar(0));
}

} // namespace QnLynControl
