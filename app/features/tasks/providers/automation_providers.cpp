/*
 * Holds the running-run list that outlives the page and looks runs up by session key.
 */
#include "features/tasks/providers/automation_providers.h"

ORVANTA_PROVIDER(StateProvider<AutomationRunningTasks>, automationRunningTasksProvider)

const AutomationRunningTask *findRunningTask(const AutomationRunningTasks &runs, const QString &sessionKey)
{
    // A linear scan that returns the first match as a pointer into `runs`, so changing the list
    // can leave that pointer dangling.
    for (const AutomationRunningTask &run : runs) {
        if (run.sessionKey == sessionKey)
            return &run;
    }
    return nullptr;
}
