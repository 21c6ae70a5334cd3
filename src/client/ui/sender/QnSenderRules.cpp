/*
 * Text cuts, code-entry focus and Backspace steps, code assembly, receiver choice and the
 * connection-attempt state, each computed from its arguments or one object's own fields. The cut
 * helpers build on each other: setCutText runs the layout and measures the label, cutToWidth
 * starts from cut and then trims by measured width. QnConnectAttempt keeps only its state and
 * code, and abandon() and succeed() read the state that start() set.
 */
#include "client/ui/sender/QnSenderRules.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QTextBoundaryFinder>

namespace QnSenderRules {

namespace {

const QString kCutEnding = QStringLiteral("...");

} // namespace

QString cut(const QString &text, int max)
{
    // A negative max never passes this test for any text, so n becomes 0 and the result is "..."
    // alone.
    if (text.size() <= max)
        return text;
    int n = qMax(0, max);
    // Example: "abcdef" with max 4 gives "abcd..."; if unit 3 were a high surrogate, the result
    // would be "abc...".
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n; // never split a character outside the basic plane
    return text.left(n) + kCutEnding;
}

QString cutToWidth(const QString &text, int max, const QFontMetrics &fm, int width)
{
    const QString counted = cut(text, max);
    if (fm.horizontalAdvance(counted) <= width)
        return counted;
    // The kept part shrinks by whole characters (grapheme clusters) until it fits with its ending.
    const QString kept =
        counted.endsWith(kCutEnding) && counted != text ? counted.chopped(kCutEnding.size()) : counted;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, kept);
    finder.toEnd();
    // Walking back from the end, the first try drops the last cluster, the next try drops two
    // clusters, and so on. An empty kept part is never tried here.
    for (int end = finder.toPreviousBoundary(); end > 0; end = finder.toPreviousBoundary()) {
        const QString shown = kept.left(end) + kCutEnding;
        if (fm.horizontalAdvance(shown) <= width)
            return shown;
    }
    // Returned even when "..." itself is wider than width.
    return kCutEnding;
}

void setCutText(QLabel *label, const QString &text, int max)
{
    // Activating the parent's layout first gives the label its laid-out width, so contentsRect()
    // below is not the width it had before it was placed.
    if (QWidget *parent = label->parentWidget(); parent && parent->layout())
        parent->layout()->activate();
    label->ensurePolished();
    label->setText(cutToWidth(text, max, label->fontMetrics(), label->contentsRect().width()));
}

int focusAfterChange(int focused, int count)
{
    if (count <= 0)
        return 0;
    if (focused < 0)
        return 0;
    // With count 6: focused 2 gives 3, focused 5 stays 5, and a negative focused gives 0.
    return focused < count - 1 ? focused + 1 : count - 1;
}

BackspaceStep backspace(const QStringList &texts, int focused)
{
    BackspaceStep step;
    if (texts.isEmpty())
        return step;
    // A focus outside the boxes is treated as the first box.
    if (focused < 0 || focused >= texts.size())
        focused = 0;
    step.focus = focused;
    if (!texts.at(focused).isEmpty()) {
        step.clear = focused;
    } else if (focused > 0) {
        step.clear = focused - 1;
        step.focus = focused - 1;
    }
    return step;
}

QString completeCode(const QStringList &texts)
{
    if (texts.size() != kCodeLength)
        return QString();
    QString code;
    for (const QString &t : texts) {
        // QChar::isDigit accepts any Unicode decimal digit, not only ASCII 0-9.
        if (t.size() != 1 || !t.at(0).isDigit())
            return QString();
        code += t;
    }
    return code;
}

QString keepReceiver(const QString &current, const QString &deviceName, const QMap<QString, QString> &devices)
{
    // An empty current code is never replaced.
    if (current.isEmpty() || devices.contains(current))
        return current;
    // QMap iterates in key order, so when several codes carry the same name the smallest key wins.
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.value() == deviceName)
            return it.key();
    }
    return current;
}

bool updateNetworkTipWanted(bool downloadStarted, bool downloadFinished)
{
    return downloadStarted && !downloadFinished;
}

} // namespace QnSenderRules

void QnConnectAttempt::start(const QString &code)
{
    m_state = State::Pending;
    m_code = code;
}

QString QnConnectAttempt::abandon()
{
    // Only a pending attempt can be abandoned; from Idle, Connected or Abandoned nothing changes.
    if (m_state != State::Pending)
        return QString();
    m_state = State::Abandoned;
    return m_code;
}

bool QnConnectAttempt::succeed()
{
    // Success is refused only after an abandon; from Idle, Pending or Connected it moves to
    // Connected.
    if (m_state == State::Abandoned)
        return false;
    m_state = State::Connected;
    return true;
}

void QnConnectAttempt::reset()
{
    m_state = State::Idle;
    m_code.clear();
}
