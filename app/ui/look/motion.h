#pragma once
// Animations of the kit (spinners, indeterminate bars, hover fades) follow one
// switch: frozen, they draw a fixed frame and jump to their end state, so
// screenshots are the same on every run.
namespace ui {
bool animationsFrozen();
void setAnimationsFrozen(bool frozen);
} // namespace ui
