// A feature's own service folder is a service too.
#include "core/network/request.h"

TasksApi &TasksApi::instance()
{
    static TasksApi api;
    return api;
}

void TasksApi::list() { Request::instance().post(); }
