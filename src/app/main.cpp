#include "app/quorl_app.h"
#include "model/memory_reuse.h"

int main(int argc, char **argv)
{
    quorl::MemoryReuse::keepFreedMemory();
    return quorl::QuorlApp::run(argc, argv);
}
