// Corvenna: the composition root. Everything the program does starts in the shell's program block.

#include "shell/uProgram.h"

int main(int argc, char** argv)
{
    return cvn::CvnProgramMain(argc, argv);
}
