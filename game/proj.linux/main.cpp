// The client's entry point.

#include "engine2d.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    engine2d::CCLog("tarvex starting");
    return 0;
}
