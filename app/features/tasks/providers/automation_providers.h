#pragma once
// State of the automation tasks page that outlives it.
#include "core/state/provider.h"
#include "features/tasks/models/automation_task.h"

#include <QList>

// Runs seen running, in the order the engine listed them, each session key
// once; kept between visits so a run keeps its first-seen start time.
using AutomationRunningTasks = QList<AutomationRunningTask>;

StateProvider<AutomationRunningTasks> &automationRunningTasksProvider();

// The run stored under a session key, or null.
const AutomationRunningTask *findRunningTask(const AutomationRunningTasks &runs, const QString &sessionKey);
