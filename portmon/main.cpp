/*
 * Program entry: hands the arguments to PortmonMain and returns its exit code.
 */
#include "portmon/LPTUnit.h"

int main(int argc, char **argv)
{
    return PortmonMain(argc, argv);
}
