// HttpSession against the account-service fixture: exact requests, the reply and fault table, the
// four-step password login, the QR login, the phone-code flows, redaction and late replies.

#include "common/log/QnLog.h"
#include "qnloginbase/src/Interface/HttpSession.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Only kPhone is added to the fixture, so "13900000009", used below, stands for an unregistered
// number.
const QString kPhone = "13800000001";
// A password no other text would contain, so secretsNotLogged can search the log for it.
const QString kPassword = "Pw-unique-7e3f9a";
} // namespace

class TestHttpSession : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QnCloudFixture> m_cloud;
    std::unique_ptr<HttpSession> m_session;
    // Temporary home for the run; initTestCase points XDG_DATA_HOME at it and secretsNotLogged
    // writes its log there.
    QTemporaryDir m_home;

    // Waits for the one result of a login and checks that no second one follows.
    static QList<QVariant> oneResult(QSignalSpy &spy, int timeoutMs = 8000)
    {
        // Waits only if nothing has come yet; a timeout gives an empty list, which fails the
        // callers' size and value checks.
        if (spy.isEmpty() && !spy.wait(timeoutMs))
            return {};
        // The pause gives a second, unwanted result time to arrive.
        QTest::qWait(30);
        if (spy.size() != 1)
            return {QVariant("more than one result")};
        // takeFirst empties the spy, so the same spy can wait for the next flow's result.
        return spy.takeFirst();
    }
    static QByteArray compact(const QJsonObject &o)
    {
        // QJsonObject keeps its keys sorted, so the compact text lists them alphabetically; the
        // raw-string bodies below follow the same order.
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    void checkRequest(const QnHttpRecordedRequest &r, const QByteArray &method, const QString &path,
                      const QByteArray &body, const QByteArray &token);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void passwordLoginRequests();
    void loginReplies_data();
    void loginReplies();
    void notRegisteredFlagClearedPerCheck();
    void headIconRelayedOncePerLogin();
    void qrLoginStopsAfterToken();
    void qrIdRenewedAfterCountdown();
    void qrFailedRenewalKeepsOldId();
    void verifyCode_data();
    void verifyCode();
    void resetFlow();
    void registerFlow();
    void secretsNotLogged();
    void replyAfterSessionGoneDropped();
};

void TestHttpSession::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
}

void TestHttpSession::init()
{
    m_cloud = std::make_unique<QnCloudFixture>();
    QVERIFY(m_cloud->listen());
    m_cloud->addAccount(kPhone, kPassword);
    // A fresh fixture and session for each test, so recorded requests, faults and accounts never
    // carry over.
    m_session = std::make_unique<HttpSession>();
    m_session->setGatewayBaseUrl(m_cloud->gatewayUrl());
}

void TestHttpSession::cleanup()
{
    m_session.reset();
    m_cloud.reset();
    // The session mirrors its token in an application property; cleared so a later failing row
    // cannot see one left from an earlier login.
    QCoreApplication::instance()->setProperty("token", QVariant());
}

void TestHttpSession::checkRequest(const QnHttpRecordedRequest &r, const QByteArray &method,
                                   const QString &path, const QByteArray &body, const QByteArray &token)
{
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, "/gateway" + path);
    QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    QCOMPARE(r.header("device_type"), QByteArray("client"));
    // A null token means the header must be absent; an empty but non-null QByteArray("") means
    // present with an empty value, which the GET requests below expect.
    if (token.isNull()) {
        QVERIFY(!r.hasHeader("access_token"));
    } else {
        QVERIFY(r.hasHeader("access_token"));
        QCOMPARE(r.header("access_token"), token);
    }
    QCOMPARE(r.body, body);
}

void TestHttpSession::passwordLoginRequests()
{
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->checkAccount(kPhone, kPassword);
    const QList<QVariant> r = oneResult(result);
    QCOMPARE(r.value(0).toBool(), true);
    QCOMPARE(r.value(1).toString(), QString());

    const auto account = m_cloud->account(kPhone);
    const QString token = m_cloud->tokenOf(kPhone);
    QVERIFY(!token.isEmpty());
    // The service's requests; the head image download runs beside step 4.
    QList<QnHttpRecordedRequest> all;
    for (const QnHttpRecordedRequest &request : m_cloud->requests()) {
        // The head image download runs beside step 4 and its place in the log varies, so file
        // requests are left out.
        if (!request.path.startsWith("/gateway/files/"))
            all.append(request);
    }
    QCOMPARE(all.size(), 4);
    // Step 1: is the number registered?
    checkRequest(all[0], "POST", QnCloudRoute::kIsUse, R"({"username":"13800000001"})", QByteArray());
    // Step 2: device authority.
    checkRequest(all[1], "POST", QnCloudRoute::kDeviceTypeLogin,
                 R"({"loginType":"1","username":"13800000001"})", QByteArray());
    // Step 3: the password login with the library's platform code.
    checkRequest(all[2], "POST", QnCloudRoute::kLogin,
                 compact({{"password", kPassword}, {"platformCode", "203"}, {"username", kPhone}}),
                 QByteArray());
    // Step 4: personal information with the new token.
    checkRequest(all[3], "POST", QnCloudRoute::kPersonalInfo, compact({{"userId", account.uuid}}),
                 token.toLatin1());

    // The token from step 3 is kept by the session and mirrored in the application property.
    QCOMPARE(m_session->token(), token);
    QCOMPARE(QCoreApplication::instance()->property("token").toString(), token);
    QCOMPARE(m_session->user().uuid, account.uuid);
    QCOMPARE(m_session->user().name, account.name);
    QCOMPARE(m_session->user().nickname, account.nickname);
    QCOMPARE(m_session->user().username, kPhone);
    QCOMPARE(m_session->user().role, 1);
    // The stored head path is the gateway URL joined with the account's path.
    QCOMPARE(m_session->user().headPath, m_cloud->gatewayUrl() + account.headPath);
    QCOMPARE(m_session->accountNotRegistered(), 0);
}

void TestHttpSession::loginReplies_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QnCloudFixture::Fault>("fault");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("requests"); // requests the login sent

    using F = QnCloudFixture::Fault;
    const QString abnormal = "Login abnormal, please try again";
    const QString pwError = "Account password error";
    const QString isUse = QnCloudRoute::kIsUse;
    const QString device = QnCloudRoute::kDeviceTypeLogin;
    const QString login = QnCloudRoute::kLogin;
    const QString info = QnCloudRoute::kPersonalInfo;
    QTest::newRow("unregistered number") << isUse << F::None << "13900000009" << kPassword << false
                                         << "Mobile phone number is not registered" << 1;
    QTest::newRow("step 1 not json") << isUse << F::NotJson << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 code 500") << isUse << F::Code500 << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 code 2008")
        << isUse << F::Code2008 << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 code as string")
        << isUse << F::CodeAsString << kPhone << kPassword << false << abnormal << 1;
    // Step 1 replies with no data or wrongly typed data do not stop the login: all four requests
    // go out and it succeeds.
    QTest::newRow("step 1 no data goes on") << isUse << F::NoData << kPhone << kPassword << true << "" << 4;
    QTest::newRow("step 1 wrong-typed data goes on")
        << isUse << F::WrongTypedData << kPhone << kPassword << true << "" << 4;
    QTest::newRow("step 1 http 500") << isUse << F::HttpError << kPhone << kPassword << false << abnormal
                                     << 1;
    QTest::newRow("step 1 no answer")
        << isUse << F::NoAnswer << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 redirect") << isUse << F::Redirect << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 404") << isUse << F::NotFound << kPhone << kPassword << false << abnormal << 1;
    QTest::newRow("step 1 dropped") << isUse << F::Drop << kPhone << kPassword << false << abnormal << 1;
    // From step 2 on, most failures report the password error; step 3 with code 2008 has its own
    // text, and empty or wrongly typed data there gives the abnormal-login text.
    QTest::newRow("step 2 refused") << device << F::Code500 << kPhone << kPassword << false << pwError << 2;
    QTest::newRow("step 2 not json") << device << F::NotJson << kPhone << kPassword << false << pwError << 2;
    QTest::newRow("step 3 code 2008") << login << F::Code2008 << kPhone << kPassword << false
                                      << "The account does not exist or has been deleted" << 3;
    QTest::newRow("step 3 code 500") << login << F::Code500 << kPhone << kPassword << false << pwError << 3;
    QTest::newRow("step 3 wrong password") << login << F::None << kPhone << "wrong" << false << pwError << 3;
    QTest::newRow("step 3 code as string")
        << login << F::CodeAsString << kPhone << kPassword << false << pwError << 3;
    QTest::newRow("step 3 dropped") << login << F::Drop << kPhone << kPassword << false << pwError << 3;
    QTest::newRow("step 3 no data") << login << F::NoData << kPhone << kPassword << false << abnormal << 3;
    QTest::newRow("step 3 wrong-typed data")
        << login << F::WrongTypedData << kPhone << kPassword << false << abnormal << 3;
    // A failing step 4 still fails the whole login, after all four requests.
    QTest::newRow("step 4 refused") << info << F::Code500 << kPhone << kPassword << false << pwError << 4;
    QTest::newRow("step 4 no answer") << info << F::NoAnswer << kPhone << kPassword << false << pwError << 4;
}

void TestHttpSession::loginReplies()
{
    QFETCH(QString, route);
    QFETCH(QnCloudFixture::Fault, fault);
    QFETCH(QString, phone);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, err);
    QFETCH(int, requests);

    if (fault != QnCloudFixture::Fault::None)
        m_cloud->setFault(route, fault);
    // A short wait only where nothing comes back: an answer that does come may take its time on a
    // busy machine, and a wait cut short there would read as a failed step.
    if (fault == QnCloudFixture::Fault::NoAnswer)
        m_session->setTransferTimeout(600);
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->checkAccount(phone, password);
    const QList<QVariant> r = oneResult(result);
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.value(0).toBool(), ok);
    QCOMPARE(r.value(1).toString(), err);
    // Requests the login sent: every recorded one except the file downloads.
    const int sent = m_cloud->requests().size() - m_cloud->requestCount(QnCloudRoute::kFiles);
    // With requests 3, a sent count of 4 or 5 passes.
    if (fault == QnCloudFixture::Fault::Drop) // the network layer resends a request whose connection dropped
        QVERIFY2(sent > requests && sent <= requests + 2, qPrintable(QString::number(sent)));
    else
        QCOMPARE(sent, requests);
    // A failed row leaves neither a session token nor the application property.
    if (!ok) {
        QVERIFY(m_session->token().isEmpty());
        QVERIFY(QCoreApplication::instance()->property("token").toString().isEmpty());
    }
    if (route == QLatin1String(QnCloudRoute::kPersonalInfo)) // a failed step 4 keeps the user
        QCOMPARE(m_session->user().uuid, m_cloud->account(kPhone).uuid);
}

void TestHttpSession::notRegisteredFlagClearedPerCheck()
{
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->checkAccount("13900000009", kPassword);
    QCOMPARE(oneResult(result).value(0).toBool(), false);
    QCOMPARE(m_session->accountNotRegistered(), 1);

    m_cloud->setFault(QnCloudRoute::kLogin, QnCloudFixture::Fault::Code500, 1);
    m_session->checkAccount(kPhone, kPassword);
    // The number is registered and the login fails at step 3, yet the flag reads 0: each check
    // clears it, not only a success.
    QCOMPARE(oneResult(result).value(1).toString(), QString("Account password error"));
    QCOMPARE(m_session->accountNotRegistered(), 0);
}

void TestHttpSession::headIconRelayedOncePerLogin()
{
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    QSignalSpy icon(m_session.get(), &HttpSession::updateHeadIcon);
    for (int i = 0; i < 3; ++i) {
        // Cleared each round so every login is counted on its own.
        icon.clear();
        m_session->checkAccount(kPhone, kPassword);
        QCOMPARE(oneResult(result).value(0).toBool(), true);
        // The icon may come before or after the login result, so it is waited for only when not
        // yet there.
        QVERIFY(icon.size() == 1 || icon.wait(5000));
        // The pause lets a duplicate emission arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(icon.size(), 1);
        QCOMPARE(icon.first().first().toString(), m_cloud->account(kPhone).uuid);
    }
    // The local copy is named by the account's uuid.
    QVERIFY(m_session->user().localHeadPath.endsWith("/imageCache/via/" + m_cloud->account(kPhone).uuid +
                                                     ".png"));
}

void TestHttpSession::qrLoginStopsAfterToken()
{
    m_session->setQrIntervals(1000, 20);
    QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->startQR();
    QVERIFY(ids.wait(5000));
    const QString id = ids.first().first().toString();
    QCOMPARE(id, m_cloud->lastQrId());
    QCOMPARE(m_session->qrCodeId(), id);
    // A new id starts with a countdown of 60.
    QCOMPARE(m_session->countdown(), 60);

    // Unconfirmed: polling goes on, nothing signs in.
    QTRY_VERIFY_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kQrLoginStatus) >= 3, 5000);
    QCOMPARE(result.size(), 0);
    const QList<QnHttpRecordedRequest> create = m_cloud->requests(QnCloudRoute::kCreateQrCodeId);
    QCOMPARE(create.size(), 1);
    // The id request is a GET with an empty access_token header; the poll is a POST of the id
    // without one.
    checkRequest(create.first(), "GET", QnCloudRoute::kCreateQrCodeId, QByteArray(), QByteArray(""));
    checkRequest(m_cloud->requests(QnCloudRoute::kQrLoginStatus).first(), "POST",
                 QnCloudRoute::kQrLoginStatus, compact({{"qrCodeId", id}}), QByteArray());

    m_cloud->confirmQr(id, kPhone);
    const QList<QVariant> r = oneResult(result);
    QCOMPARE(r.value(0).toBool(), true);
    QCOMPARE(m_session->token(), m_cloud->tokenOf(kPhone));
    QCOMPARE(m_session->user().uuid, m_cloud->account(kPhone).uuid);
    // Success stops polling and forgets the id.
    QVERIFY(!m_session->isQrPolling());
    QVERIFY(m_session->qrCodeId().isEmpty());

    // No poll after the success signs in again.
    const int polls = m_cloud->requestCount(QnCloudRoute::kQrLoginStatus);
    QTest::qWait(200);
    // One poll already under way when the token came may still land; more would show polling went
    // on.
    QVERIFY(m_cloud->requestCount(QnCloudRoute::kQrLoginStatus) <= polls + 1);
    // oneResult took the first result, so any entry here is a second sign-in.
    QCOMPARE(result.size(), 0);
    // Personal information is fetched once, for the single success.
    QCOMPARE(m_cloud->requestCount(QnCloudRoute::kPersonalInfo), 1);
}

void TestHttpSession::qrIdRenewedAfterCountdown()
{
    m_session->setQrIntervals(3, 1000);
    QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
    m_session->startQR();
    QVERIFY(ids.wait(5000));
    // A second id can only come from renewal, since startQR ran once.
    QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 2, 5000);
    // The renewed id differs from the first and becomes the current one.
    QVERIFY(ids.at(0).first().toString() != ids.at(1).first().toString());
    QCOMPARE(m_session->qrCodeId(), ids.at(1).first().toString());
    m_session->stopQR();
    QVERIFY(!m_session->isQrPolling());
    QVERIFY(m_session->qrCodeId().isEmpty());
}

void TestHttpSession::qrFailedRenewalKeepsOldId()
{
    m_session->setQrIntervals(2, 15);
    QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
    m_session->startQR();
    QVERIFY(ids.wait(5000));
    const QString id = ids.first().first().toString();
    // The fault stays for the rest of the test, so every further id request fails.
    m_cloud->setFault(QnCloudRoute::kCreateQrCodeId, QnCloudFixture::Fault::Code500);
    // The second create request is the failed renewal.
    QTRY_VERIFY_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kCreateQrCodeId) == 2, 5000);
    // Cleared so the counts below start after the failure.
    m_cloud->clearRequests();
    // The countdown stopped: over 300 ms (a running countdown renews every 120 ms here) and at
    // least three more polls of the old id, no new id is asked for.
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kQrLoginStatus) >= 3, 5000);
    QCOMPARE(m_cloud->requestCount(QnCloudRoute::kCreateQrCodeId), 0);
    const auto polls = m_cloud->requests(QnCloudRoute::kQrLoginStatus);
    QCOMPARE(QJsonDocument::fromJson(polls.last().body).object().value("qrCodeId").toString(), id);
    // A failed renewal emits no id.
    QCOMPARE(ids.size(), 1);

    // Without an id nothing is polled.
    m_session->stopQR();
    // The pause lets a poll already in flight land before the log is cleared.
    QTest::qWait(50);
    m_cloud->clearRequests();
    m_session->startQR(); // the id request fails: still no id
    QTest::qWait(200);
    // With no id there is nothing to poll, so not one status request goes out in 200 ms.
    QCOMPARE(m_cloud->requestCount(QnCloudRoute::kQrLoginStatus), 0);
}

void TestHttpSession::verifyCode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QnCloudFixture::Fault>("fault");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("codePath"); // the code request sent, "" for none

    using F = QnCloudFixture::Fault;
    const int reset = int(VerifyType::ForgetPassword);
    const int reg = int(VerifyType::Register);
    const QString isUse = QnCloudRoute::kIsUse;
    // Code requests are GETs to the route with the number appended, for example kForgetPassCode +
    // "/13800000001".
    const QString resetPath = QString(QnCloudRoute::kForgetPassCode) + "/" + kPhone;
    const QString regPath = QString(QnCloudRoute::kRegisterPhoneCaptcha) + "/13900000009";
    // A reset needs a registered number and a registration an unregistered one; the opposite case
    // fails after the check, with no code request.
    QTest::newRow("reset, registered") << reset << kPhone << isUse << F::None << true << "" << resetPath;
    QTest::newRow("reset, not registered")
        << reset << "13900000009" << isUse << F::None << false << "Mobile phone number is not registered"
        << "";
    QTest::newRow("register, new number")
        << reg << "13900000009" << isUse << F::None << true << "" << regPath;
    QTest::newRow("register, number in use") << reg << kPhone << isUse << F::None << false << "Phone is use"
                                             << "";
    // A failed check reports the captcha failure and sends no code request; a failed code request
    // reports its own text for each fault.
    QTest::newRow("check fails") << reset << kPhone << isUse << F::Code500 << false
                                 << "Captcha retrieval failed"
                                 << "";
    QTest::newRow("check not json") << reg << "13900000009" << isUse << F::NotJson << false
                                    << "Captcha retrieval failed"
                                    << "";
    QTest::newRow("code request refused") << reset << kPhone << QString(QnCloudRoute::kForgetPassCode)
                                          << F::Code500 << false << "service error" << resetPath;
    QTest::newRow("code request not json")
        << reg << "13900000009" << QString(QnCloudRoute::kRegisterPhoneCaptcha) << F::NotJson << false
        << "json format error" << regPath;
}

void TestHttpSession::verifyCode()
{
    QFETCH(int, type);
    QFETCH(QString, phone);
    QFETCH(QString, route);
    QFETCH(QnCloudFixture::Fault, fault);
    QFETCH(bool, ok);
    QFETCH(QString, err);
    QFETCH(QString, codePath);

    if (fault != QnCloudFixture::Fault::None)
        m_cloud->setFault(route, fault);
    QSignalSpy rs(m_session.get(), &HttpSession::getVerifyCodeRs);
    m_session->getVerifyCode(VerifyType(type), phone);
    const QList<QVariant> r = oneResult(rs);
    // The result carries the flow type, the success flag and the message.
    QCOMPARE(r.size(), 3);
    QCOMPARE(r.value(0).value<VerifyType>(), VerifyType(type));
    QCOMPARE(r.value(1).toBool(), ok);
    QCOMPARE(r.value(2).toString(), err);

    const QList<QnHttpRecordedRequest> all = m_cloud->requests();
    // Every row begins with the registration check, whose body holds only the username.
    checkRequest(all.first(), "POST", QnCloudRoute::kIsUse, compact({{"username", phone}}), QByteArray());
    if (codePath.isEmpty()) {
        QCOMPARE(all.size(), 1);
    } else {
        QCOMPARE(all.size(), 2);
        // The code request is a GET with no body and an empty access_token header.
        checkRequest(all.at(1), "GET", codePath, QByteArray(), QByteArray(""));
    }
}

void TestHttpSession::resetFlow()
{
    const VerifyType reset = VerifyType::ForgetPassword;
    QSignalSpy got(m_session.get(), &HttpSession::getVerifyCodeRs);
    QSignalSpy checked(m_session.get(), &HttpSession::checkVerifyCodeRs);
    QSignalSpy set(m_session.get(), &HttpSession::setUserPwdRs);
    m_session->getVerifyCode(reset, kPhone);
    QCOMPARE(oneResult(got).value(1).toBool(), true);
    // The code the fixture issued for this number.
    const QString code = m_cloud->codeOf(kPhone);
    QVERIFY(!code.isEmpty());

    m_session->checkVerifyCode(reset, kPhone, "000000");
    // A wrong code gets the client's own captcha-error text.
    QCOMPARE(oneResult(checked).value(2).toString(), QString("Captcha error"));
    // Cleared so the first recorded request is this check.
    m_cloud->clearRequests();
    m_session->checkVerifyCode(reset, kPhone, code);
    QCOMPARE(oneResult(checked).value(1).toBool(), true);
    checkRequest(m_cloud->requests().first(), "POST", QnCloudRoute::kCheckForgetPasswordCode,
                 compact({{"code", code}, {"username", kPhone}}), QByteArray());

    m_session->setUserPwd(reset, kPhone, "New-pw-1", "999999");
    QList<QVariant> r = oneResult(set);
    QCOMPARE(r.value(1).toBool(), false);
    QCOMPARE(r.value(2).toString(), QString("wrong code")); // the service's own message
    m_cloud->clearRequests();
    m_session->setUserPwd(reset, kPhone, "New-pw-1", code);
    QCOMPARE(oneResult(set).value(1).toBool(), true);
    checkRequest(m_cloud->requests().first(), "POST", QnCloudRoute::kForgetPassUpdate,
                 compact({{"code", code}, {"password", "New-pw-1"}, {"username", kPhone}}), QByteArray());

    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->checkAccount(kPhone, "New-pw-1");
    // Signing in with the new password shows the service took the reset.
    QCOMPARE(oneResult(result).value(0).toBool(), true);
}

void TestHttpSession::registerFlow()
{
    const VerifyType reg = VerifyType::Register;
    const QString phone = "13900000009";
    QSignalSpy got(m_session.get(), &HttpSession::getVerifyCodeRs);
    QSignalSpy checked(m_session.get(), &HttpSession::checkVerifyCodeRs);
    QSignalSpy set(m_session.get(), &HttpSession::setUserPwdRs);
    m_session->getVerifyCode(reg, phone);
    QCOMPARE(oneResult(got).value(1).toBool(), true);
    const QString code = m_cloud->codeOf(phone);

    m_cloud->clearRequests();
    m_session->checkVerifyCode(reg, phone, code);
    QCOMPARE(oneResult(checked).value(1).toBool(), true);
    checkRequest(m_cloud->requests().first(), "POST", QnCloudRoute::kCheckRegisterCode,
                 compact({{"code", code}, {"username", phone}}), QByteArray());

    m_cloud->clearRequests();
    m_session->setUserPwd(reg, phone, "Reg-pw-2", code);
    QCOMPARE(oneResult(set).value(1).toBool(), true);
    // Registration sends the code under the key captcha, with a fixed pfId beside the password.
    checkRequest(m_cloud->requests().first(), "POST", QnCloudRoute::kRegisterPhone,
                 compact({{"captcha", code}, {"password", "Reg-pw-2"}, {"pfId", "11"}, {"username", phone}}),
                 QByteArray());
    // The fixture now holds the account, so the second registration below is refused.
    QVERIFY(m_cloud->hasAccount(phone));

    m_session->setUserPwd(reg, phone, "Reg-pw-2", code);
    const QList<QVariant> r = oneResult(set);
    QCOMPARE(r.value(1).toBool(), false);
    QCOMPARE(r.value(2).toString(), QString("The phone number has been registered"));
}

void TestHttpSession::secretsNotLogged()
{
    const QString logFile = m_home.filePath("session.log");
    // Log output goes to this file until uninstall, which runs before the file is read.
    QnLog::install(logFile);
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    QSignalSpy got(m_session.get(), &HttpSession::getVerifyCodeRs);
    QSignalSpy set(m_session.get(), &HttpSession::setUserPwdRs);
    m_session->checkAccount(kPhone, kPassword);
    QCOMPARE(oneResult(result).value(0).toBool(), true);
    const QString passwordToken = m_session->token();

    m_session->setQrIntervals(1000, 20);
    QSignalSpy ids(m_session.get(), &HttpSession::loginQRRs);
    m_session->startQR();
    QVERIFY(ids.wait(5000));
    const QString qrId = ids.first().first().toString();
    // Confirming the id on the service side completes the QR login with a second token.
    m_cloud->confirmQr(qrId, kPhone);
    QCOMPARE(oneResult(result).value(0).toBool(), true);
    const QString qrToken = m_session->token();

    m_session->getVerifyCode(VerifyType::ForgetPassword, kPhone);
    QCOMPARE(oneResult(got).value(1).toBool(), true);
    const QString code = m_cloud->codeOf(kPhone);
    m_session->setUserPwd(VerifyType::ForgetPassword, kPhone, "Reset-pw-5a5a", code);
    QCOMPARE(oneResult(set).value(1).toBool(), true);
    QnLog::uninstall();

    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // The trace markers show the session did log, so a missing or empty log cannot pass the secret
    // checks.
    QVERIFY2(log.contains("step3:") && log.contains("para:"), "the session's trace is in the log");
    // Covers the password, both tokens, the QR id, the code and the new password; each is searched
    // as plain UTF-8 and in base64.
    for (const QString &secret : {kPassword, passwordToken, qrToken, qrId, code, QString("Reset-pw-5a5a")}) {
        // Each value must have been obtained before its search means anything.
        QVERIFY(!secret.isEmpty());
        // The failure message shows only three characters, so the test output does not print the
        // secret.
        QVERIFY2(!log.contains(secret.toUtf8()), qPrintable("secret in the log: " + secret.left(3)));
        QVERIFY(!log.contains(secret.toUtf8().toBase64()));
    }
}

void TestHttpSession::replyAfterSessionGoneDropped()
{
    QObject observer;
    int results = 0;
    // Long enough that a busy machine still resets the session before the answer comes.
    m_cloud->setDelay(QnCloudRoute::kIsUse, 1000);
    // observer is the connection's context, so the lambda and its reference to results cannot
    // outlive this function.
    connect(m_session.get(), &HttpSession::loginResult, &observer, [&] { ++results; });
    m_session->checkAccount(kPhone, kPassword);
    // Waits until the delayed request reached the service, so the session is destroyed while its
    // reply is pending.
    QTRY_COMPARE_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kIsUse), 1, 3000);
    m_session.reset(); // the answer comes a second after the request
    // Longer than the 1000 ms delay, so the reply arrives after the session is gone.
    QTest::qWait(1300);
    QCOMPARE(results, 0);

    // The same with a head image download in flight.
    m_session = std::make_unique<HttpSession>();
    m_session->setGatewayBaseUrl(m_cloud->gatewayUrl());
    // The file download is delayed so it is still pending when the session is destroyed after a
    // successful login.
    m_cloud->setDelay(QnCloudRoute::kFiles, 200);
    QSignalSpy result(m_session.get(), &HttpSession::loginResult);
    m_session->checkAccount(kPhone, kPassword);
    // Waits for the login result first, then for the download request.
    QVERIFY(result.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_cloud->requestCount(QnCloudRoute::kFiles), 1, 3000);
    m_session.reset();
    // Gives the delayed download reply time to arrive with no session left to receive it.
    QTest::qWait(400);
}

QTEST_GUILESS_MAIN(TestHttpSession)
#include "tst_httpsession.moc"
