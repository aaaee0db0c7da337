/*
 * Hands the whole run, start-up to clean-up, to VornMain.
 */
#include "app/U_Start.h"

int main(int argc, char **argv) { return VornMain(argc, argv); }
