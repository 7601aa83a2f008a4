#include "ui/look/motion.h"

namespace ui {
namespace {
bool g_frozen = false; // UI thread only
}

bool animationsFrozen() { return g_frozen; }
void setAnimationsFrozen(bool frozen) { g_frozen = frozen; }

} // namespace ui
