#include "features/tasks/controllers/tasks_controller.h"
