// Blocks of heap memory allocated and not yet freed in this test program,
// counted by the program's own operator new and delete.
#pragma once

long LiveAllocations();
