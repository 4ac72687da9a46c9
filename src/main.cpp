/*
 * Hands the command line to `vx::run`, whose result becomes the exit status.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { return vx::run(argc, argv); }
