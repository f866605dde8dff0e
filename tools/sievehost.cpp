// sievehost: runs files through a chain of the library's filters and
// prints the FIELD tokens the chain makes (tools/host/cli.cpp).
#include "tools/host/cli.h"

int main(int argc, char** argv)
{
    return HOST_main(argc, argv);
}
