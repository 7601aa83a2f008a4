#pragma once
// What the host hands to App's one exported entry.
#include "orvanta/method_channel.h"

class QMainWindow;

extern "C" {

struct OrvantaHostContext {
    int abiVersion;                    // ORVANTA_HOST_ABI_VERSION
    QMainWindow *mainWindow;           // the window App shows its root view in
    orvanta::MethodChannel *lifecycle; // App's end of "orvanta/lifecycle"
    const char *const *facilities;     // registered platform facilities, in order
    int facilityCount;
};

// int orvanta_app_main(OrvantaHostContext *context): 0 when App started.
typedef int (*OrvantaAppMainFn)(OrvantaHostContext *context);
}

#define ORVANTA_HOST_ABI_VERSION 1
#define ORVANTA_APP_ENTRY_SYMBOL "orvanta_app_main"
#define ORVANTA_LIFECYCLE_CHANNEL "orvanta/lifecycle"
