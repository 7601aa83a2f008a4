#include "features/tasks/public/open_task.h"
#include "features/tasks/ui/task_row.h"
