// A controller that reaches a service past its provider.
#include "services/task/task_service.h"

void startTasks() { TaskService::instance().start(); }
