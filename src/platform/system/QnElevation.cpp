/*
 * Decides administrator status by the effective user id alone, and turns elevation outcomes into
 * fixed short names for logs and tests.
 */
#include "platform/system/QnElevation.h"

#include <unistd.h>

QnElevation::~QnElevation() = default;

bool QnElevation::processIsAdministrator()
{
    return ::geteuid() == 0;
}

const char *elevatedStartName(QnElevatedStart result)
{
    switch (result) {
    case QnElevatedStart::Started:
        return "started";
    case QnElevatedStart::Refused:
        return "refused";
    case QnElevatedStart::NotFound:
        return "not-found";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "refused";
}

const char *elevatedRunName(QnElevatedRun result)
{
    switch (result) {
    case QnElevatedRun::Done:
        return "done";
    case QnElevatedRun::Failed:
        return "failed";
    case QnElevatedRun::Refused:
        return "refused";
    case QnElevatedRun::NotFound:
        return "not-found";
    }
    // Same fallback for an out-of-range value.
    return "failed";
}
