/*
 * Entry point: passes the arguments to Run and returns its exit code.
 */
#include "app/app.h"

int main(int argc, char** argv) {
  return quarvel::app::Run(argc, argv);
}
