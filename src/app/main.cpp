// Corvenna: the executable. Everything starts in the composition root (uAppRoot).

#include "app/uAppRoot.h"

int main(int argc, char** argv)
{
    return cvn::AppMain(argc, argv);
}
