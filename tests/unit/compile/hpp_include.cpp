// Compiled, not run: including the C++ layer under a given standard.
#include "skrib.hpp"

int main() { return skrib::parse("x").root() ? 0 : 1; }
