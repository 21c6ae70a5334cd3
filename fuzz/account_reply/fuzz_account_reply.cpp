// Replies of the account service as the login library reads them: the envelope rule, "data" as
// text and as an object, the user record of a login reply, and the redacted log text, which must
// never carry a secret.
#include "qnloginbase/src/Interface/QnBoardUser.h"
#include "qnloginbase/src/Interface/SessionReply.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    SessionReply reply;
    const bool ok = parseReply(body, reply);
    if (ok != (reply.code == 200) || (reply.object.isEmpty() && ok))
        __builtin_trap(); // success is exactly the number 200 in an object
    reply.dataString();
    const QJsonObject dataObject = reply.dataObject();
    const QJsonValue user = dataObject.value(QLatin1String("user"));
    if (user.isObject()) {
        const QnBoard::User record = QnBoard::User::fromJson(
            QString::fromUtf8(QJsonDocument(user.toObject()).toJson(QJsonDocument::Compact)));
        QnBoard::User::isSafeUuid(record.uuid);
    }
    // A password planted in the reply never reaches the log text, unless the same text also
    // stands elsewhere in the reply (under a key that is no secret, or as a key).
    const QLatin1String planted("Pw-secret-1");
    if (reply.object.value(QLatin1String("password")).toString() == planted) {
        QJsonObject rest = reply.object;
        rest.remove(QLatin1String("password"));
        const bool elsewhere =
            QString::fromUtf8(QJsonDocument(rest).toJson(QJsonDocument::Compact)).contains(planted);
        if (!elsewhere && QnAccountService::redactedForLog(body).contains(planted))
            __builtin_trap();
    }
    QnAccountService::redactedForLog(body, 64);
    return 0;
}
