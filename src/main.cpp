/*
 * Passes the command line to runProgram and returns its result as exit status.
 */
#include "app/run_program.h"

int main(int argc, char** argv) { return braxel::runProgram(argc, argv); }
