// A provider's definition names the instance it points at.
#include "core/state/provider.h"
#include "features/tasks/services/tasks_api.h"

ORVANTA_PROVIDER(ServiceProvider<TasksApi>, tasksApiProvider, &TasksApi::instance())
