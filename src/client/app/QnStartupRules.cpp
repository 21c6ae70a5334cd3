/*
 * Implements the start-up decisions as pure functions over arguments, stored values and screen
 * readings, plus thin wrappers that read and write the "system" group of COption. startScaleText
 * feeds the scale environment before an application object exists. checkDisplay runs after it,
 * stores the current ratio and physical size, and reports whether a restart pass must follow.
 * restartsAfter and checksDisplay bound that restart loop. Finding and ending receiver processes
 * is left to QnProcessControl.
 */
#include "client/app/QnStartupRules.h"

#include "common/settings/COption.h"
#include "platform/system/QnProcessControl.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcStartup, "qn.startup")

namespace {

const QString kGroup = QStringLiteral("system");
const QString kScaleKey = QStringLiteral("dpiScale");
const QString kWidthKey = QStringLiteral("rwidth");
const QString kHeightKey = QStringLiteral("rheight");

// Two scales this close are one: the INI file holds them as text.
constexpr double kScaleTolerance = 1e-9;

// Nearest integer, halves away from zero.
int roundAway(double value)
{
    return int(std::lround(value));
}

} // namespace

bool QnStartupRules::hasAutoRunArgument(const QStringList &arguments)
{
    return arguments.contains(QLatin1String(kAutoRunArgument));
}

bool QnStartupRules::yieldsToReceiver(const QStringList &arguments,
                                      const std::function<bool()> &receiverAutostarts)
{
    // The && short-circuit means receiverAutostarts is never called without the "AutoRun"
    // argument, and an empty function counts as false.
    return hasAutoRunArgument(arguments) && receiverAutostarts && receiverAutostarts();
}

QnStartupRules::ReceiverOutcome QnStartupRules::settleRunningReceiver(const QString &program,
                                                                      const QString &helper,
                                                                      const std::function<bool()> &userAgrees)
{
    if (QnProcessControl::findByName(program).isEmpty())
        return ReceiverOutcome::NotRunning;
    qCInfo(lcStartup) << "the receiver program" << program << "is running";
    // An empty userAgrees counts as a refusal, so nothing is ended without an answer.
    if (!userAgrees || !userAgrees())
        return ReceiverOutcome::Refused;
    // The receiver program is ended before its helper, each name with its own grace period.
    for (const QString &name : {program, helper}) {
        const int gone = QnProcessControl::terminateByName(name, kEndGraceMs);
        qCInfo(lcStartup) << "ended" << gone << "process(es) named" << name;
    }
    return ReceiverOutcome::Ended;
}

double QnStartupRules::saneScale(double value)
{
    return std::isfinite(value) && value >= kMinScale && value <= kMaxScale ? value : 1.0;
}

double QnStartupRules::startScale(double storedScale, int storedHeight)
{
    // The stored height overrides the stored scale. For example, height 2160 gives 2.0 whatever
    // "dpiScale" holds, while height 900 with a stored 1.25 keeps 1.25.
    if (storedHeight >= 3150)
        return 3.0;
    if (storedHeight >= 2100)
        return 2.0;
    if (storedHeight >= 1050)
        return 1.0;
    return saneScale(storedScale);
}

QString QnStartupRules::scaleText(double scale)
{
    // Format 'g' with 6 significant digits drops trailing zeros, so 1.0 becomes "1".
    return QString::number(scale, 'g', 6);
}

std::optional<QString> QnStartupRules::startScaleText(const COption &settings)
{
    if (!settings.contains(kGroup, kScaleKey))
        return std::nullopt;
    bool ok = false;
    double stored = settings.value(kGroup, kScaleKey).toDouble(&ok);
    if (!ok)
        stored = 1.0;
    // A missing height reads as 0, leaving the stored scale to decide.
    const int height = settings.value(kGroup, kHeightKey, 0).toInt();
    const double scale = startScale(stored, height);
    qCDebug(lcStartup) << "start scale" << scale << "stored" << stored << "height" << height;
    return scaleText(scale);
}

QnStartupRules::DisplayCheck QnStartupRules::checkDisplay(std::optional<double> storedScale, int storedWidth,
                                                          double ratio, const QSize &logicalSize)
{
    DisplayCheck check;
    // The default check has changed false, so the caller neither stores anything nor restarts.
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return check;
    check.ratio = ratio;
    // For example, a logical 1536x864 at ratio 1.25 rounds to a physical 1920x1080.
    check.physical = QSize(roundAway(logicalSize.width() * ratio), roundAway(logicalSize.height() * ratio));
    const double stored = saneScale(storedScale.value_or(1.0));
    const bool scaleChanged = std::fabs(stored - ratio) > kScaleTolerance;
    // Only the width is compared, so a change of height alone triggers nothing. With no stored
    // width (0), any nonzero physical width counts as changed.
    check.storeSize = storedWidth != check.physical.width();
    check.changed = scaleChanged || check.storeSize;
    return check;
}

bool QnStartupRules::checkDisplay(COption &settings, double ratio, const QSize &logicalSize)
{
    std::optional<double> stored;
    if (settings.contains(kGroup, kScaleKey)) {
        bool ok = false;
        const double value = settings.value(kGroup, kScaleKey).toDouble(&ok);
        // Unparsable text reads as 1, the same as in startScaleText.
        stored = ok ? value : 1.0;
    }
    const int width = settings.value(kGroup, kWidthKey, 0).toInt();
    const DisplayCheck check = checkDisplay(stored, width, ratio, logicalSize);
    qCDebug(lcStartup) << "display check: ratio" << ratio << "logical" << logicalSize << "changed"
                       << check.changed;
    if (!check.changed)
        return false;
    if (check.storeSize) {
        settings.setValue(kGroup, kWidthKey, check.physical.width());
        settings.setValue(kGroup, kHeightKey, check.physical.height());
    }
    // The ratio is written on every change, even when only the size differed.
    settings.setValue(kGroup, kScaleKey, check.ratio);
    return true;
}

bool QnStartupRules::restartsAfter(int exitCode)
{
    return exitCode == kRestartCode;
}

bool QnStartupRules::checksDisplay(int restartsSoFar)
{
    // Passes with restarts 0, 1 and 2 check the display; the pass after 3 restarts skips the
    // check, so it cannot ask for another restart.
    return restartsSoFar < kMaxRestarts;
}
