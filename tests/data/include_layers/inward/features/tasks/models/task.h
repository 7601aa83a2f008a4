#pragma once
#include "features/tasks/ui/task_row.h"
