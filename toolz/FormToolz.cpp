// Window-side helpers that need no toolkit: the message pump and the busy cursor.
#include "toolz/FormToolz.h"
#include "platform/Messages.h"
#include "platform/Services.h"

namespace quintaro {

void ProcessPendingMessages() { MessageQueue().ProcessPendingMessages(); }

void BusyCursorOn() { Services().Cursor->SetBusy(true); }

void BusyCursorOff() { Services().Cursor->SetBusy(false); }

} // namespace quintaro
