// Services reach their instance and the ones they build on directly.
#include "core/network/request.h"

TaskService &TaskService::instance()
{
    static TaskService service;
    return service;
}

void TaskService::start() { Request::instance().post(); }
