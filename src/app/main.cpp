#include "app/quorl_app.h"
#include "model/memory_reuse.h"

int main(int argc, char **argv)
{
    // A window faults the heap in once its first frame is shown (see QuorlApp::run).
    quorl::MemoryReuse::keepFreedMemory(quorl::MemoryReuse::Prefault::later);
    return quorl::QuorlApp::run(argc, argv);
}
