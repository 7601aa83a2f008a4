// The entry makes the process's services.
void start() { TaskRouter::instance(); }
