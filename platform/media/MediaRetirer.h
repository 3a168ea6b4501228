// Letting a player's element go. One still on its way to playing (its source may be
// waiting on a server's answer) is handed to a thread of its own that stops it once the
// answer has come, or after a limit; any other is stopped at once.
#pragma once

namespace larkmedia {

// Makes the retiring thread's keeper, so that it ends after every player made later
// (one made in a static's constructor included).
void StartRetiring();
// Stops the element (a GstElement*, whose reference the call takes) and drops it, on
// the retiring thread when it is on its way to playing.
void LetGo(void* element);

}  // namespace larkmedia
