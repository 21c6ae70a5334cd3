// The root window's file pickers as the program runs them, its catalogue installed: the captions
// and filters reach the file dialog in Chinese (the dialog itself is injected and records them).
#include "client/ui/QnFonts.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "client/ui/sender/UpdateContextDlg.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QTest>
#include <QTranslator>

// Each test builds its own root window, while the translator installed once in initTestCase stays
// in place for all of them, so every caption is looked up in the catalogue.
class TstQnMainWidgetPickers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QnWindowTest::guardResources();
        QnFonts::install();
        // QVERIFY stops the whole case here if the catalogue cannot be loaded, instead of letting
        // later comparisons fail on untranslated text.
        QVERIFY(m_translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
        QCoreApplication::installTranslator(&m_translator);
    }

    // Each row pairs the picker kind with the exact caption and filter the dialog must receive;
    // the filter must match character for character, including the order of extensions.
    void captionsTranslated_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("filter");
        QTest::newRow("pictures") << true << QStringLiteral("选择图片")
                                  << QStringLiteral(
                                         "图片(*.png *.jpg *.jpeg *.svg *.bmp *.gif *.heif *.heic)");
        QTest::newRow("documents") << false << QStringLiteral("选择文档")
                                   << QStringLiteral(
                                          "文档(*.ppt *.pptx *.xls *.xlsx *.doc *.docx *.pdf *.txt)");
    }
    void captionsTranslated()
    {
        QFETCH(bool, pictures);
        QFETCH(QString, caption);
        QFETCH(QString, filter);
        QnMainWidget root;
        QStringList seen;
        // The injected dialog records the caption and then the filter, ignoring the middle
        // argument, so each opening adds two entries to seen.
        root.setFileDialog([&seen](const QString &c, const QString &, const QString &f) {
            seen << c << f;
            return QStringList(); // nothing chosen: nothing is sent
        });
        QnLynConnectWidget *window = root.connectWidget();
        if (pictures)
            emit window->clickedPicture();
        else
            emit window->clickedFiles();
        // If the picker opens twice or not at all, seen will not equal this two-entry list.
        QCOMPARE(seen, QStringList({caption, filter}));
    }

private:
    QTranslator m_translator;
};

QTEST_MAIN(TstQnMainWidgetPickers)
#include "tst_qnmainwidgetpickers.moc"
