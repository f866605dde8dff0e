// sievehost: runs HTML files through the tagsieve module and prints the
// FIELD tokens it puts ahead of META tags (tools/host/cli.cpp).
#include "tools/host/cli.h"

int main(int argc, char** argv)
{
    return HOST_main(argc, argv);
}
