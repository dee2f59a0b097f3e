// Spare worker threads, shared by the packing of an archive's members and the chunked parse of
// large members: a member worker with nothing left to pack hands its thread to the budget, and
// the parse of a large member takes helpers from it while chunks remain.
#pragma once

void setSpareThreads(int count);
bool takeSpareThread();  // true when one was available; give it back with returnSpareThread
void returnSpareThread();
