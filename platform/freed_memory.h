#pragma once
// Gives the pages of freed heap memory back to the system. A listing made on one thread and
// freed on another leaves its pages in the heap of the thread that made it, where nothing else
// reuses them: after a huge listing the analysis hands them back.

void ReturnFreedMemory();
