#pragma once
// Opening a web address in the user's browser.

namespace kivo::platform {

// Hands the address to the desktop's opener (`xdg-open`, looked up on PATH) as one argument; no
// shell sees it. Does not wait for the browser. False when the opener cannot be started.
bool open_web_address(const char* address);

}  // namespace kivo::platform
