#pragma once
// False when there is no display or the event cannot be sent.
bool sendWindowManagerClose(unsigned long window);
