/*
 * Runs the password-change dialog: three rows, for old, new and confirmed password, each with an
 * eye toggle and an error line. OK first posts the old password to the server with the account
 * token; only when that reply succeeds are the new password's format and its match with the
 * confirmation checked locally. Only then is the update posted. One callback handles both replies
 * by request path, and a successful update closes the dialog as accepted. setAccountInfo must be
 * called before OK, since both requests carry m_token and the update sends m_uuid.
 */
#include "client/ui/account/QnLynModifyPasswordDialog.h"

#include "client/ui/QnFloatTip.h"
#include "client/ui/account/QnAccountForm.h"
#include "client/ui/account/QnAccountRules.h"
#include "client/ui/account/QnPasswordEye.h"
#include "common/http/QnLynInterNetWorkManager.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace QnAccountForm;

namespace {
// Captions share one 100 px column so the three fields line up.
QLabel *caption(QWidget *parent, const char *name, const QString &text)
{
    auto *l = label(parent, name, text,
                    QStringLiteral("font-size:16px;color:#333333;font-family:\"Microsoft YaHei\";"));
    l->setFixedWidth(100);
    return l;
}
} // namespace

QnLynModifyPasswordDialog::QnLynModifyPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setFixedSize(500, 370);
    const DialogFrame form = dialogFrame(this, "ModifyPasswordframe", "closeBtn", QStringLiteral("修改密码"),
                                         QMargins(20, 20, 20, 24));
    QFrame *frame = form.frame;
    m_close = form.close;
    QVBoxLayout *v = form.column;
    v->addSpacing(20);

    // Each password takes two grid rows: field row i*2, then an error line at i*2+1 spanning the
    // field and eye columns; i = 1 puts the new password on row 2 and its message on row 3.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    const char *captions[] = {"label_2", "label_4", "label_6"};
    const QString captionTexts[] = {QStringLiteral("原密码"), QStringLiteral("新密码"),
                                    QStringLiteral("确认密码")};
    const char *edits[] = {"opasswordLineEdit", "npasswordLineEdit", "cpasswordLineEdit"};
    const QString placeholders[] = {QStringLiteral("请输入密码"),
                                    QStringLiteral("6-16支持字母、数字、下划线"),
                                    QStringLiteral("请再次输入密码")};
    const char *eyes[] = {"opassStatuslabel", "npassStatuslabel", "cpassStatuslabel"};
    const char *msgs[] = {"msglabel1", "msglabel2", "msglabel3"};
    QLineEdit *fields[3];
    QLabel *lines[3];
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(caption(frame, captions[i], captionTexts[i]), i * 2, 0);
        fields[i] = field(frame, edits[i], placeholders[i], 300);
        grid->addWidget(fields[i], i * 2, 1);
        auto *eye = new QLabel(frame);
        eye->setObjectName(QLatin1String(eyes[i]));
        eye->setFixedSize(40, 40);
        grid->addWidget(eye, i * 2, 2);
        // Each eye object is a child of the dialog, so the dialog owns and deletes it; no pointer
        // is kept.
        new QnPasswordEye(fields[i], eye, this);
        lines[i] = errorLine(frame, msgs[i], 24);
        grid->addWidget(lines[i], i * 2 + 1, 1, 1, 2);
    }
    m_old = fields[0];
    m_new = fields[1];
    m_confirm = fields[2];
    m_msg1 = lines[0];
    m_msg2 = lines[1];
    m_msg3 = lines[2];
    QHBoxLayout *gridRow = centredLayout(v);
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    v->addStretch(1);

    QHBoxLayout *buttons = centredLayout(v);
    m_cancel = button(frame, "cancelBtn", QStringLiteral("取消"), outlineButtonStyle());
    m_cancel->setFixedSize(121, 40);
    m_ok = button(frame, "okBtn", QStringLiteral("确定"), outlineButtonStyle());
    m_ok->setFixedSize(121, 40);
    // OK stays disabled until all three fields hold text (updateOk).
    m_ok->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(40);
    buttons->addWidget(m_ok);
    buttons->addStretch(1);

    connect(m_ok, &QPushButton::clicked, this, &QnLynModifyPasswordDialog::on_okBtn_clicked);
    connect(m_cancel, &QPushButton::clicked, this, &QnLynModifyPasswordDialog::on_cancelBtn_clicked);
    connect(m_close, &QPushButton::clicked, this, &QnLynModifyPasswordDialog::on_closeBtn_clicked);
    connect(m_old, &QLineEdit::textChanged, this,
            &QnLynModifyPasswordDialog::on_opasswordLineEdit_textChanged);
    connect(m_new, &QLineEdit::textChanged, this,
            &QnLynModifyPasswordDialog::on_npasswordLineEdit_textChanged);
    connect(m_confirm, &QLineEdit::textChanged, this,
            &QnLynModifyPasswordDialog::on_cpasswordLineEdit_textChanged);
}

void QnLynModifyPasswordDialog::setAccountInfo(const QString &token, const QString &uuid)
{
    m_token = token;
    m_uuid = uuid;
}

void QnLynModifyPasswordDialog::on_okBtn_clicked()
{
    // Only the old password is sent first; the new one is checked after the server confirms the
    // old one.
    QnLynInterNetWorkManager::instance()->httpPost(
        this, QLatin1String(QnAccountRules::kCheckPassword),
        QJsonObject{{QStringLiteral("password"), m_old->text()}},
        [this](HttpResultInfo &r) { httpCallBack(r); }, m_token);
}

void QnLynModifyPasswordDialog::httpCallBack(const HttpResultInfo &result)
{
    // A missing "code" reads as 0, which counts as failure on both paths.
    const int code = QnAccountRules::replyCode(result.replyObject);
    if (result.requestPath == QLatin1String(QnAccountRules::kCheckPassword)) {
        // A failed transport and a refused password give the same message.
        if (result.statusCode != 200 || code != 200) {
            m_msg1->setText(tr("password error"));
            return;
        }
        // The format check runs only after the old password is accepted; messages 1 and 2 are
        // cleared only when it passes.
        if (!QnAccountRules::isValidPassword(m_new->text())) {
            m_msg2->setText(tr("6-16,Support letters, numbers, and underscores."));
            return;
        }
        m_msg1->clear();
        m_msg2->clear();
        if (m_new->text() != m_confirm->text()) {
            m_msg3->setText(tr("The two passwords don't match."));
            return;
        }
        // Both passwords and the account uuid go together, posted with the same token as the
        // check.
        const QJsonObject body{{QStringLiteral("newPassword"), m_new->text()},
                               {QStringLiteral("oldPassword"), m_old->text()},
                               {QStringLiteral("uuid"), m_uuid}};
        QnLynInterNetWorkManager::instance()->httpPost(
            this, QLatin1String(QnAccountRules::kUpdatePassword), body,
            [this](HttpResultInfo &r) { httpCallBack(r); }, m_token);
    } else if (result.requestPath == QLatin1String(QnAccountRules::kUpdatePassword)) {
        // Success needs both HTTP 200 and a JSON code of 200; the tip is shown before the dialog
        // closes.
        if (result.statusCode == 200 && code == 200) {
            QnFloatTip::showTip(tr("password modify success"), this, 2000);
            accept();
            return;
        }
        // On any other outcome the dialog stays open, showing the server's message or the
        // fallback.
        QnFloatTip::showTip(QnAccountRules::refusalText(result, tr("Request failed, please try again")), this,
                            2000);
    }
}

void QnLynModifyPasswordDialog::updateOk()
{
    // Enabling needs only non-empty fields; length, format and match are checked after the server
    // reply.
    m_ok->setEnabled(!m_old->text().isEmpty() && !m_new->text().isEmpty() && !m_confirm->text().isEmpty());
}

void QnLynModifyPasswordDialog::on_cancelBtn_clicked()
{
    reject();
}

void QnLynModifyPasswordDialog::on_closeBtn_clicked()
{
    reject();
}

void QnLynModifyPasswordDialog::on_opasswordLineEdit_textChanged(const QString &)
{
    updateOk();
}

void QnLynModifyPasswordDialog::on_npasswordLineEdit_textChanged(const QString &)
{
    updateOk();
}

void QnLynModifyPasswordDialog::on_cpasswordLineEdit_textChanged(const QString &)
{
    updateOk();
}
