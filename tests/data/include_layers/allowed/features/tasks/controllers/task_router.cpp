// The definition of a controller's own instance() is no call of it, and Qt's
// application object is no service.
#include "features/tasks/controllers/task_router.h"

TaskRouter &TaskRouter::instance()
{
    static TaskRouter router;
    return router;
}

bool hasApplication() { return QCoreApplication::instance() != nullptr; }
