/*
 * Records each start with whether it was elevated and whether it waits, then returns the result
 * the test set beforehand; nothing runs.
 */
#include "platform/system/QnFakeElevation.h"

QnElevatedStart QnFakeElevation::startElevated(const QnProgramStart &start)
{
    m_calls.append(Call{true, start, false});
    return m_elevatedResult;
}

QnElevatedRun QnFakeElevation::runElevated(const QnProgramStart &start)
{
    m_calls.append(Call{true, start, true});
    return m_runResult;
}

bool QnFakeElevation::startDetached(const QnProgramStart &start)
{
    m_calls.append(Call{false, start, false});
    return m_detachedResult;
}
