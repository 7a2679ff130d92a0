#pragma once

namespace brainmark {

class DisplayList;
struct DisplayObject;

// Runs a transition on a button instance: shows its new state, queues the actions of the transition on
// the button's timeline, starts its sound, and keeps the display list's tracked button.
void runButtonTransition(DisplayList& list, DisplayObject* button, int transition);

// Follows the pointer over buttons: `hit` is the button under the pointer (or nullptr) and `pressed`
// the mouse button. Leaving one button for another in one step runs both transitions. True when any
// transition ran.
bool trackButtons(DisplayList& list, DisplayObject* hit, bool pressed);

}  // namespace brainmark
