#pragma once
// The engine bridge's time limits; tests inject short ones.
#include <chrono>

struct GavrinTimeouts {
    // The client's limited waits: the worker's start, the initialise reply, the 5-second operations.
    std::chrono::milliseconds reply{5000};
    // A turn sub-worker must announce its inbox within this.
    std::chrono::milliseconds subworkerStart{5000};
    // A turn sub-worker without a turn in flight ends after this.
    std::chrono::milliseconds subworkerIdle{300000};
    // How long shutdown waits for the engine to be released and its threads to
    // end; an engine that never lets go must not freeze the window for ever.
    std::chrono::milliseconds release{10000};
};
