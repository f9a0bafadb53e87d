#include "app/run_program.h"
#include "platform/standard_output.h"

int main(int argc, char** argv) {
  return braxel::finishStandardOutput(braxel::runProgram(argc, argv));
}
