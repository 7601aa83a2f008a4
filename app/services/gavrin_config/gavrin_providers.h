#pragma once
// The providers through which screens reach the engine client and the model
// configuration steps.
#include "core/state/provider.h"

#include <functional>
#include <qcoro/qcorotask.h>

class GavrinClient;

// The process's engine client: the way in for screens (a test may put
// another one in its place).
ServiceProvider<GavrinClient> &gavrinClientProvider();

// The result of the first application of the model configuration: computed
// once, when first read, and never recomputed.
AsyncProvider<bool> &gavrinModelConfigProvider();

// Applies the model configuration afresh with the current client at each call.
using GavrinConfigRefresh = std::function<QCoro::Task<bool>()>;
StateProvider<GavrinConfigRefresh> &refreshGavrinConfigProvider();

// Starts the engine's scheduler when the first application succeeded; logs
// and swallows every failure.
using GavrinAutomationStart = std::function<QCoro::Task<>()>;
StateProvider<GavrinAutomationStart> &gavrinAutomationStartProvider();
