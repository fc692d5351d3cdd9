/*
 * Hands the process's arguments to runTolvane() and returns its exit status.
 */
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    return tolvane::runTolvane(argc, argv);
}
