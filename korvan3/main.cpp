// Korvan3: the operator station.
#include "korvan3/shell/ProgramEntry.h"

int main(int argc, char** argv) { return k3::korvan3Main(argc, argv); }
