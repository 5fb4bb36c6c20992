// The heap for loading: room made once, before the content is built, so that the driver's
// texture memory comes from few large pages instead of faulting in 4 KiB at a time.
#pragma once

// Reserves the heap the content needs and asks for it in large pages; a no-op where the C
// library or the system has no such thing. Called by setup_content before it builds anything.
void tackReserveLoadingHeap();
