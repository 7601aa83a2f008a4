#pragma once
// After a long reply's documents are freed, the C allocator keeps the freed
// pages in its heaps (hundreds of megabytes after a reply of a megabyte),
// and the process never shrinks. This hands them back to the system.
namespace released_memory {

// Soon (once for calls close together, after the deletions of the current
// turn of the event loop), on a thread of its own: the allocator returns the
// free pages of all its heaps.
void trimSoon();

// How many trims have run to their end so far (a trim asked for while one is
// queued counts once): what tests watch for.
int trimsDone();

} // namespace released_memory
