// A screen that reaches the snack bar past its provider.
#include "ui/shell/snack_bar_host.h"

void tell() { SnackBarHost::instance().showMessage(QString()); }
