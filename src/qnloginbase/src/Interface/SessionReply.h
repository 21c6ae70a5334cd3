#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

/// One reply of the account service, parsed from its envelope {code, msg, errorMsg, data}.
struct SessionReply
{
    QJsonObject object; ///< the whole reply; empty when the body was not a JSON object
    QString msg;        ///< "msg", or "json format error" when the body was not a JSON object
    QString errorMsg;   ///< "errorMsg"
    int code = 0;       ///< "code" when it is a JSON number; 0 when missing or of another type

    /// True exactly when "code" is the number 200.
    bool ok() const { return code == 200; }
    /// "data" as text: a string as is, a whole number from -2^53 to 2^53 as decimal digits,
    /// anything else "" (a fraction, a larger number, an object, a missing "data").
    QString dataString() const;
    /// "data" as an object; {} when missing or of another type.
    QJsonObject dataObject() const;
};

/// Applies the envelope rule to a body; returns reply.ok(). A body that is not exactly one
/// well-formed JSON object (parsePeerObject: also a repeated key, or an empty body after a network
/// error, time-out or redirect) gives msg "json format error" and fails.
bool parseReply(const QByteArray &body, SessionReply &reply);

namespace QnAccountService {

/// Body text for the log: a JSON body with every secret value (passwords, codes, captchas, tokens,
/// QR code ids) replaced by a placeholder, at any depth, capped at maxChars; a body that is not
/// JSON only by its size. Never returns a secret.
QString redactedForLog(const QByteArray &body, int maxChars = 600);
QString redactedForLog(const QJsonObject &object, int maxChars = 600);

} // namespace QnAccountService
