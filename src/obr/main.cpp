/*
 * Passes the command line to obrMain, whose result becomes the exit status.
 */
#include "binder/binder_run.h"

int main(int argc, char** argv) { return opl::obr::obrMain(argc, argv); }
