#include "app/quorl_app.h"

int main(int argc, char **argv)
{
    return quorl::QuorlApp::run(argc, argv);
}
