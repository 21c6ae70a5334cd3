// The compiled catalogues carry the Chinese texts the windows are specified with, source texts
// matched byte for byte (odd spellings, trailing blanks and line breaks included).
#include "resources/QnResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    // Qt calls this once before any test function; every catalogue below is loaded from a ":/"
    // resource path, so resource setup has to come first.
    void initTestCase() { QnResources::init(); }

    void programCatalogue_data()
    {
        // The three columns must be declared in the same order in which the row lambda streams its
        // values, or QFETCH would read the wrong column.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        // Adds one row named "context: source", for example "LoginWidget: Account password error".
        // The context and source go in as format arguments, so a source holding "%1" is not read
        // as a format. The raw UTF-8 bytes become QStrings, so the expected Chinese text is
        // compared character for character.
        const auto row = [](const char *context, const char *source, const char *translation) {
            QTest::addRow("%s: %s", context, source)
                << QString::fromUtf8(context) << QString::fromUtf8(source) << QString::fromUtf8(translation);
        };
        // start-up (main uses QObject::tr or the "main" context)
        for (const char *context : {"QObject", "main"}) {
            // The loop adds this text once under "QObject" and once under "main". The comma with
            // no blank after it and the "\n" inside the translation are both part of what has to
            // match.
            row(context,
                "The receiver is running. Opening the sender forces the receiver to be closed,Do you want to "
                "continue?",
                "接收端正在运行，打开发送端将\n强制关闭接收端是否继续？");
            // A one-word source such as "title" is an ordinary key; the lookup matches it only
            // inside the given context.
            row(context, "title", "提示");
        }
        // root window
        row("QnMainWidget", "Network abnormal, please check network Settings", "网络异常，请检查网络设置");
        row("QnMainWidget", "Wrong account or password", "账号或密码错误");
        row("QnMainWidget", "connect successfully", "连接成功");
        row("QnMainWidget", "The connection failed. Please try again", "连接失败，请重新尝试");
        row("QnMainWidget", "connect failed", "连接码输入错误或未连接到同一网络");
        row("QnMainWidget", "The connection is broken", "连接已断开");
        row("QnMainWidget",
            "The number of screen projectors has reached the limit, please wait for other devices to "
            "disconnect "
            "and initiate the screen project",
            "投屏设备数量已达上限，请等候其他设备断开后发起投屏");
        row("QnMainWidget", "Mirror for screen", "镜像投屏");
        row("QnMainWidget", "Expand for screen", "拓展投屏");
        row("QnMainWidget",
            "The extension monitor is not detected. Please plug in the extension monitor and try again",
            "未检测到拓展显示器，请接入拓展显示器后重试");
        // The source here is a short key, while the translation carries two explicit line breaks;
        // QCOMPARE fails if the catalogue entry lacks either "\n".
        row("QnMainWidget", "Desktop mutex",
            "远程控制功能（桌面同步/鼠\n标遥控器）已被占用，请等\n待其他用户结束使用后重试");
        row("QnMainWidget", "Desktop sync", "桌面同步");
        row("QnMainWidget", "The receiver's screen size is not supported, desktop sync stopped",
            "接收端的屏幕尺寸不受支持，桌面同步已停止");
        row("QnMainWidget", "No more than 9 pictures can be uploaded", "单次上传图片数量不超过9张");
        row("QnMainWidget", "No more than 9 files can be uploaded", "单次上传文档数量不超过9个");
        row("QnMainWidget", "picture upload successfully", "图片上传成功");
        row("QnMainWidget", "document upload successfully", "文档上传成功");
        // The trailing blank is part of the key; installedTranslatorServesTr checks that the same
        // text without it finds no entry.
        row("QnMainWidget", "The connection is broken,desktop disconnected ", "连接异常，桌面同步已断开");
        row("QnMainWidget", "The connection is broken,lyn screen disconnected ", "连接异常，投屏已断开");
        row("QnMainWidget", "select files", "选择图片");
        row("QnMainWidget", "select documents files", "选择文档");
        row("QnMainWidget", "Images(*.png *.jpg *.jpeg *.svg *.bmp *.gif *.heif *.heic)",
            "图片(*.png *.jpg *.jpeg *.svg *.bmp *.gif *.heif *.heic)");
        row("QnMainWidget", "Images(*.ppt *.pptx *.xls *.xlsx *.doc *.docx *.pdf *.txt)",
            "文档(*.ppt *.pptx *.xls *.xlsx *.doc *.docx *.pdf *.txt)");
        // application controller: after the update dialog
        row("QnMainControl", "The update package failed its check, please try again later",
            "更新包校验失败，请稍后重试");
        // main sender window and its pages
        row("QnLynConnectWidget",
            "The extension monitor is not detected. Please plug in the extension monitor and try again",
            "未检测到拓展显示器，请接入拓展显示器后重试");
        // The same source under another context needs its own row, because a lookup matches
        // context and source together.
        row("QnLynConnectWidget", "Network abnormal, please check network Settings",
            "网络异常，请检查网络设置");
        row("QnLynSettingWidget", "login", "登录");
        row("QnLynAboutWidget", "quenlo lyn current version:", "昆洛传屏 当前版本：");
        row("QnLynAboutWidget", "submit failed", "提交失败");
        row("QnLynAboutWidget", "submit sussess", "提交成功");
        row("QnLynAboutWidget", "It is the latest version!", "已是最新版本");
        row("QnLynUploadAgainWidget", "upload", "上传");
        // account pages and the login library
        row("HttpSession", "Login abnormal, please try again", "登录异常，请重新尝试");
        row("HttpSession", "The account does not exist or has been deleted", "账号不存在或已删除");
        row("HttpSession", "Phone is use", "手机号已经注册");
        row("HttpSession", "The phone number has been registered", "手机号码已经注册");
        // The two leading blanks belong to the source; a lookup without them finds no entry.
        row("LoginMain", "  quenlo lynserver", "昆洛传屏");
        row("CTimerButton", "Send Code", "获取验证码");
        // The translation keeps the "%1" placeholder, so an arg() call on the translated text can
        // still fill it.
        row("CTimerButton", "%1s after", "%1S");
        row("LoginWidget", "The format of the mobile phone number is not correct", "手机号码格式不正确");
        row("LoginWidget", "Account password error", "账号或密码错误");
        row("RegisterWidget", "6-16,Support letters, numbers, and underscores.",
            "6-16位支持字母、数字、下划线");
        row("RegisterWidget", "Register successfully", "注册成功");
        row("ForgetPwdWidget", "Set Password", "设置密码");
        row("ForgetPwdWidget", "Password changed successfully", "密码修改成功");
        row("QnLynRegisterWidget", "The format of the mobile phone number is not correct.",
            "手机号码格式不正确");
        row("QnLynRegisterWidget", "phone is use", "手机号码已注册");
        row("QnLynRegisterWidget", "Mobile phone number not registered", "手机号码未注册");
        // The fragment starting with a bare "s" is matched exactly as written, with no leading
        // number.
        row("QnLynRegisterWidget", "s again get Captcha", "s重新获取");
        row("QnLynRegisterWidget", "Please read and check the User Agreement", "请阅读并勾选用户协议");
        row("QnLynRegisterWidget", "The two passwords don't match.", "两次输入密码不一致");
        row("QnLynRegisterWidget", "forgot password", "忘记密码");
        row("QnLynRegisterWidget", "finished", "完成");
        row("QnLynModifyPhoneNum", "phone num modify success", "修改成功");
        row("QnLynModifyPhoneNum", "Captcha error", "验证码错误");
        row("QnLynPersonalCenterWidget", "The head image cannot exceed 10m.", "头像不能超过10MB");
        row("QnLynPersonalCenterWidget", "modify success", "修改成功");
        row("QnLynModifyPasswordDialog", "The two passwords don't match.", "两次密码输入不一致");
        row("QnLynModifyPasswordDialog", "password modify success", "修改成功");
        row("QnLynLoginWidget", "The format of the mobile phone number is not correct.",
            "手机号码格式不正确");
        row("QnLynLoginWidget", "Network abnormal, please check network Settings",
            "网络异常，请检查网络设置");
        row("QnLynLoginWidget", "Mobile number not registered", "手机号码未注册");
        // This and the next few rows reuse sources already checked under other contexts; each
        // context is checked on its own.
        row("QnLynModifyPasswordDialog", "6-16,Support letters, numbers, and underscores.",
            "6-16位支持字母、数字、下划线");
        row("QnLynModifyPasswordDialog", "password error", "密码错误");
        row("QnLynModifyPhoneNum", "password error", "密码错误");
        row("QnLynModifyPhoneNum", "phone is use", "手机号码已注册");
        row("QnLynModifyPhoneNum", "Get Captcha", "获取验证码");
        row("QnLynModifyPhoneNum", "s again get Captcha", "s重新获取");
        row("QnLynRegisterWidget", "Captcha code sent successfully", "验证码发送成功");
        row("QnLynRegisterWidget", "Captcha error", "验证码错误");
        row("QnLynRegisterWidget", "Get Captcha", "获取验证码");
        row("QnLynRegisterWidget", "6-16,Support letters, numbers, and underscores.",
            "6-16位支持字母、数字、下划线");
        // refusals without a message of the service
        for (const char *context : {"QnLynRegisterWidget", "QnLynModifyPhoneNum", "QnLynModifyPasswordDialog",
                                    "QnLynPersonalCenterWidget"})
            row(context, "Request failed, please try again", "请求失败，请重新尝试");
        // "QObject" is also the context that QObject::tr uses, so these rows cover tr() calls made
        // outside any class.
        row("QObject", "Picture upload", "上传头像");
        row("QObject", "Cancel", "取消");
        // media tile status texts (source spellings kept as they are)
        row("QnVideoItem", "Buffering...", "缓冲中...");
        // The misspelled source is the real key; a correctly spelled lookup would come back empty.
        row("QnVideoItem", "Invalid meida", "无效的媒体");
        row("QnVideoProgressBar", "Play", "播放");
    }

    // Texts meant to stay in English have no entry ("OK" of the avatar crop, the head picture's file
    // dialog), so the catalogue leaves them as they are.
    void untranslatedStayEnglish_data()
    {
        // Two columns only: these rows expect no translation, so there is nothing to compare
        // against.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        // "OK" under "QObject" must stay untranslated in the program catalogue, while the updater
        // catalogue does translate it (checked in updaterCatalogue_data).
        QTest::newRow("crop OK") << QStringLiteral("QObject") << QStringLiteral("OK");
        QTest::newRow("open file") << QStringLiteral("QnLynPersonalCenterWidget")
                                   << QStringLiteral("Open File");
        QTest::newRow("image filter")
            << QStringLiteral("QnLynPersonalCenterWidget") << QStringLiteral("Images (*.jpeg *.jpg *.png)");
    }

    // Loads the same compiled catalogue as programCatalogue, then checks that the lookup finds
    // nothing.
    void untranslatedStayEnglish()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QTranslator translator;
        // QTranslator::load also tries the given name with ".qm" appended, so the base name
        // without a suffix is enough.
        QVERIFY(translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
        // QTranslator::translate returns an empty string when it has no entry, unlike
        // QCoreApplication::translate, which falls back to the source.
        QVERIFY(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()).isEmpty());
    }

    // A fresh translator is built for each row, so a failure in one row cannot affect another.
    void programCatalogue()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
        // Context and source travel as UTF-8 bytes; a single changed byte in either one gives an
        // empty result and a failed comparison.
        QCOMPARE(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()),
                 translation);
    }

    // Installed the way the program installs it, tr() in a class context comes out in Chinese and a
    // text the catalogue lacks stays in its source form.
    void installedTranslatorServesTr()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
        // Installing the translator routes QCoreApplication::translate through it; the bool result
        // shows whether the install worked.
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // The matching key comes back in Chinese.
        QCOMPARE(QCoreApplication::translate("QnLynUploadAgainWidget", "upload"), QStringLiteral("上传"));
        // Lookups are case-sensitive: "Upload" has no entry, so QCoreApplication::translate
        // returns the source unchanged.
        QCOMPARE(QCoreApplication::translate("QnLynUploadAgainWidget", "Upload"), QStringLiteral("Upload"));
        // Without the catalogue's trailing blank, the key does not match, and the source comes
        // back unchanged.
        QCOMPARE(QCoreApplication::translate("QnMainWidget", "The connection is broken,desktop disconnected"),
                 QStringLiteral("The connection is broken,desktop disconnected"));
        // The translator lives on the stack, so it is removed before it is destroyed; otherwise
        // the application would keep a pointer to a dead object for later tests.
        QCoreApplication::removeTranslator(&translator);
    }

    // Each catalogue source names a context once and a message once in it, so lrelease drops
    // nothing (it warns about every duplicate it drops).
    void catalogueSourcesHaveNoDuplicates_data()
    {
        // Each row names a .ts source file, not a compiled .qm, so the check reads the XML that
        // lrelease compiles.
        QTest::addColumn<QString>("file");
        QTest::newRow("program") << QStringLiteral("QnLynClient_zh_CN.ts");
        QTest::newRow("updater") << QStringLiteral("update_zh_CN.ts");
    }
    void catalogueSourcesHaveNoDuplicates()
    {
        QFETCH(QString, file);
        // QN_SOURCE_DIR is joined to the literal at compile time, so the path points into the
        // source tree rather than the build tree.
        QFile ts(QStringLiteral(QN_SOURCE_DIR "/resources/translations/") + file);
        // On failure the message names the file path that could not be opened.
        QVERIFY2(ts.open(QIODevice::ReadOnly), qPrintable(ts.fileName()));
        QXmlStreamReader xml(&ts);
        QSet<QString> contexts;
        QSet<QString> messages;
        QString context;
        QString source;
        QString comment;
        // A small state machine: context and message start tags reset the state, child elements
        // fill it, and the message end tag checks the finished key.
        while (!xml.atEnd()) {
            xml.readNext();
            // Clearing the name at each context start lets the next name element be taken as that
            // context's name. The isEmpty test below then ignores any later name element inside
            // it.
            if (xml.isStartElement() && xml.name() == QLatin1String("context")) {
                context.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("name") && context.isEmpty()) {
                context = xml.readElementText();
                // A context name seen twice fails at once, naming the context.
                QVERIFY2(!contexts.contains(context),
                         qPrintable(QStringLiteral("context twice: ") + context));
                contexts.insert(context);
            } else if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
                // Source and comment are reset at each message start, so a message with no comment
                // element gets an empty comment instead of the previous message's.
                source.clear();
                comment.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
                // Translation elements are not read, so two messages that differ only in their
                // translation still count as duplicates.
                source = xml.readElementText();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("comment")) {
                comment = xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                // The parts are joined with NUL separators so that different splits cannot
                // collide: context "A", source "bc" gives "A\0bc\0", while "Ab" with "c" gives
                // "Ab\0c\0".
                const QString key = context + QChar(0) + source + QChar(0) + comment;
                QVERIFY2(!messages.contains(key),
                         qPrintable(QStringLiteral("message twice in %1: %2").arg(context, source)));
                messages.insert(key);
            }
        }
        // A parse error also makes atEnd() true, so this check stops a file that breaks part-way
        // from passing on the part that was read.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // An empty or wrong file would have no contexts at all and could otherwise pass with
        // nothing checked.
        QVERIFY(!contexts.isEmpty());
    }

    void updaterCatalogue_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        // Same row builder as in programCatalogue_data.
        const auto row = [](const char *context, const char *source, const char *translation) {
            QTest::addRow("%s: %s", context, source)
                << QString::fromUtf8(context) << QString::fromUtf8(source) << QString::fromUtf8(translation);
        };
        // The "%1" placeholder is kept in the translation so the file name can still be filled in.
        row("UpdateDownloader", "write %1 file failed", "写入%1文件失败");
        row("QObject", "Warm Remind", "警告");
        row("QObject", "The respect customer, need administrator privileges to run the upgrade process",
            "尊敬的客户，需要管理员权限才能运行升级程序");
        // "OK" is translated differently under "QObject" and under "UpdateMain" (see the row
        // below), so these rows also show that the context is honoured.
        row("QObject", "OK", "确定");
        row("UpdateMain", "error", "错误");
        row("UpdateMain", "The upgrade failed, please go to the official website to download again",
            "升级失败，请去官网进行下载");
        row("UpdateMain", "OK", "确认");
    }

    void updaterCatalogue()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QTranslator translator;
        // The updater catalogue is loaded by its full ".qm" name, from a different resource prefix
        // than the program catalogue.
        QVERIFY(translator.load(QStringLiteral(":/resource/update.qm")));
        QCOMPARE(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()),
                 translation);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which installTranslator and translate rely on; no
// GUI is needed.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
