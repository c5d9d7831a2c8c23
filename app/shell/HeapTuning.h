#pragma once

// Every part allocates a file piece and a body of about a megabyte and frees
// them a moment later. glibc serves blocks that large with mmap and gives them
// back at once, so each part's pages were faulted in afresh: a third of the
// CPU time of a batch on a fast line. Kept in the heap below 32 MiB, and not
// trimmed until much more is free, the same pages serve part after part.
// A setting of the whole process, so each program's main() makes it, once,
// before any thread starts.
void KeepPartBuffersInTheHeap();
