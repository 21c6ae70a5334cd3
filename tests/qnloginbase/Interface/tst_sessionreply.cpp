// The reply envelope rule, the redaction of logged bodies, and the web page address.

#include "qnloginbase/src/Interface/AccountServiceConstants.h"
#include "qnloginbase/src/Interface/SessionReply.h"

#include <QtTest>

// Covers parseReply with the SessionReply accessors, redactedForLog with and without a length
// limit, and registerWebUrl.
class TestSessionReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void envelope_data();
    void envelope();
    void numericData_data();
    void numericData();
    void redaction();
    void registerWebUrl();
};

void TestSessionReply::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("dataString");
    QTest::addColumn<bool>("dataObject");

    // ok needs the number 200 in "code". msg is read from "msg", and errorMsg does not replace it.
    QTest::newRow("success with string data")
        << QByteArray(R"({"code":200,"msg":"ok","errorMsg":"e","data":"0"})") << true << 200 << "ok"
        << "0" << false;
    QTest::newRow("success without data") << QByteArray(R"({"code":200})") << true << 200 << ""
                                          << "" << false;
    QTest::newRow("object data") << QByteArray(R"({"code":200,"data":{"token":"t"}})") << true << 200 << ""
                                 << "" << true;
    QTest::newRow("numeric data") << QByteArray(R"({"code":200,"data":1})") << true << 200 << ""
                                  << "1" << false;
    // The string "200" does not count as a code: ok is false and code is 0, yet data is still
    // read.
    QTest::newRow("code as string") << QByteArray(R"({"code":"200","data":"1"})") << false << 0 << ""
                                    << "1" << false;
    // Without a code, the reply fails with code 0, but msg is still filled.
    QTest::newRow("missing code") << QByteArray(R"({"msg":"x"})") << false << 0 << "x"
                                  << "" << false;
    // A numeric code other than 200 is kept, along with its msg, but ok is false.
    QTest::newRow("code 2008") << QByteArray(R"({"code":2008,"msg":"gone"})") << false << 2008 << "gone"
                               << "" << false;
    // A body that is not JSON, including an empty one, fails with msg "json format error" and code
    // 0.
    QTest::newRow("not json") << QByteArray("<html>") << false << 0 << "json format error"
                              << "" << false;
    QTest::newRow("empty body") << QByteArray() << false << 0 << "json format error"
                                << "" << false;
    // Repeated keys (which Qt's parser would leak) make the whole reply a failure.
    QTest::newRow("a key repeated with a nested value")
        << QByteArray(R"({"code":200,"data":{"token":"a"},"data":{"token":"b"}})") << false << 0
        << "json format error"
        << "" << false;
    QTest::newRow("a key repeated inside data")
        << QByteArray(R"({"code":200,"data":{"app_token":"t","user":{"name":"a"},"user":{}}})") << false << 0
        << "json format error"
        << "" << false;
    // A top-level array is rejected like text that is not JSON.
    QTest::newRow("json array") << QByteArray("[1,2]") << false << 0 << "json format error"
                                << "" << false;
}

void TestSessionReply::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(QString, msg);
    QFETCH(QString, dataString);
    QFETCH(bool, dataObject);
    SessionReply reply;
    // The return value of parseReply always matches reply.ok() afterwards.
    QCOMPARE(parseReply(body, reply), ok);
    QCOMPARE(reply.ok(), ok);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.msg, msg);
    QCOMPARE(reply.dataString(), dataString);
    // dataObject is non-empty only when data is a JSON object. String or number data leaves it
    // empty.
    QCOMPARE(!reply.dataObject().isEmpty(), dataObject);
}

void TestSessionReply::numericData_data()
{
    QTest::addColumn<QByteArray>("number"); // the JSON text of "data"
    QTest::addColumn<QString>("dataString");

    // Only a whole number that a double holds exactly (-2^53 to 2^53) reads as an id.
    QTest::newRow("0") << QByteArray("0") << "0";
    // Zero in any spelling prints as "0", and 1e3 prints as "1000", with no decimal point or
    // exponent.
    QTest::newRow("0.0") << QByteArray("0.0") << "0";
    QTest::newRow("-0") << QByteArray("-0") << "0";
    QTest::newRow("1e3") << QByteArray("1e3") << "1000";
    QTest::newRow("negative") << QByteArray("-7") << "-7";
    // Both ends of the range are accepted as ids.
    QTest::newRow("2^53") << QByteArray("9007199254740992") << "9007199254740992";
    QTest::newRow("-2^53") << QByteArray("-9007199254740992") << "-9007199254740992";
    // 9007199254740994 is exactly 2^53 + 2, which a double holds exactly, yet it lies outside the
    // range, so it gives "".
    QTest::newRow("2^53 + 2") << QByteArray("9007199254740994") << "";
    QTest::newRow("-2^53 - 2") << QByteArray("-9007199254740994") << "";
    QTest::newRow("2^60") << QByteArray("1152921504606846976") << "";
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << "";
    QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << "";
    // The number a fuzzed reply carried: 124 digits, about 1.23457e+123.
    QTest::newRow("1.23e123") << QByteArray("1234567890111") + QByteArray(111, '1') << "";
    QTest::newRow("1e308") << QByteArray("1e308") << "";
    QTest::newRow("-1e308") << QByteArray("-1e308") << "";
    // Fractions are rejected even inside the range. 4503599627370495.5 lies below 2^52, and 1e-300
    // is not whole either.
    QTest::newRow("fraction") << QByteArray("1.5") << "";
    QTest::newRow("negative fraction") << QByteArray("-0.5") << "";
    QTest::newRow("fraction below 2^52") << QByteArray("4503599627370495.5") << "";
    QTest::newRow("tiny") << QByteArray("1e-300") << "";
}

void TestSessionReply::numericData()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, dataString);
    SessionReply reply;
    // The number is spliced in as raw JSON text. The isDouble check then shows that parsing
    // succeeded and only dataString refused it.
    QVERIFY(parseReply(R"({"code":200,"data":)" + number + "}", reply));
    QVERIFY(reply.object.value(QLatin1String("data")).isDouble());
    QCOMPARE(reply.dataString(), dataString);
    // Numeric data never yields an object.
    QVERIFY(reply.dataObject().isEmpty());
}

void TestSessionReply::redaction()
{
    const QByteArray body = R"({"code":200,"username":"138","password":"Pw-1","data":{"app_token":"Tk-2",)"
                            R"("user":{"name":"N"},"list":[{"newPassword":"Np-3","oldPassword":"Op-4"}]},)"
                            R"("captcha":"Ca-5","verCode":"Vc-6","qrCodeId":"Qr-7"})";
    // Values under password, app_token, newPassword, oldPassword, captcha, verCode and qrCodeId
    // are hidden, including inside nested objects and array elements.
    const QString logged = QnAccountService::redactedForLog(body);
    for (const char *secret : {"Pw-1", "Tk-2", "Np-3", "Op-4", "Ca-5", "Vc-6", "Qr-7"})
        QVERIFY2(!logged.contains(secret), secret);
    QVERIFY(logged.contains("\"code\":200")); // the envelope's status stays readable
    // Fields outside the secret list, such as username and name, stay readable.
    QVERIFY(logged.contains("138"));
    QVERIFY(logged.contains("\"name\":\"N\""));
    // A verification code travels as text under "code".
    QVERIFY(!QnAccountService::redactedForLog(QJsonObject{{"code", "123456"}}).contains("123456"));
    // A body that is not JSON is logged by its size only.
    QCOMPARE(QnAccountService::redactedForLog(QByteArray("password=Pw-1")),
             QString("<13 bytes, not a JSON object>"));
    // Nor is one with a repeated key.
    const QByteArray repeated = R"({"code":200,"data":{},"data":{}})";
    // The arg fills in the body's own byte count, so a body with a repeated key is logged by size
    // only, like the earlier body that is not JSON.
    QCOMPARE(QnAccountService::redactedForLog(repeated),
             QString("<%1 bytes, not a JSON object>").arg(repeated.size()));
    // With a limit of 100, a 2000-character value shrinks the whole output below 140 characters.
    QVERIFY(QnAccountService::redactedForLog(QJsonObject{{"n", QString(2000, 'x')}}, 100).size() < 140);
}

void TestSessionReply::registerWebUrl()
{
    // The base gets the fixed path and the source and platformCode query appended directly after
    // it.
    QCOMPARE(QnAccountService::registerWebUrl("https://web.example"),
             QString("https://web.example/skorra/#/register?source=1&platformCode=203"));
}

QTEST_GUILESS_MAIN(TestSessionReply)
#include "tst_sessionreply.moc"
