/*
 * Hands the command line to orvanel::run, which does the start-up.
 */
#include "lib.hpp"

int main(int argc, char** argv) { return orvanel::run(argc, argv); }
