// Window-side helpers that need no toolkit: the message pump and the busy cursor.
#pragma once

namespace quintaro {

// Lets every message waiting for this thread's windows through, then returns.
void ProcessPendingMessages();
void BusyCursorOn();
void BusyCursorOff();

} // namespace quintaro
