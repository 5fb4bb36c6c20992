// The heap for loading. Loading makes some 200 MB of textures and targets through blocks
// that GLU and the driver allocate, clear and free a mipmap level at a time. By default
// each large block is a fresh mapping whose pages fault into the kernel one by one on first
// touch: a third of the loading time here. Kept in the heap instead, a freed block's pages
// serve the next one, and one reservation, its pages made present in a single call, takes
// the rest.
#pragma once

// Keeps large blocks in the heap and freed memory in it for reuse; a no-op where the C
// library already does. Called first thing by every program that loads the show.
void tackTuneHeap();
// Reserves the heap the content needs and makes its pages present at once, with every later
// block served from the heap; a no-op where the C library or the system has no such thing.
// Called by setup_content before it builds anything.
void tackReserveLoadingHeap();
