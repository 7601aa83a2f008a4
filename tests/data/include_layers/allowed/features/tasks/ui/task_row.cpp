#include "features/tasks/controllers/task_router.h"
#include "features/tasks/models/task.h"
#include "features/tasks/public/open_task.h"
