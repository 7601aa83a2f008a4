#pragma once
// The running application's version text, trimmed (the sidebar shows it as
// "v" + the version; update checks and feedback send it).
#include "core/state/provider.h"

#include <QString>

AsyncProvider<QString> &appVersionProvider();
