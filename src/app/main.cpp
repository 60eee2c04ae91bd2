#include "lib/run.h"

int main() { tarnwick::run(); }
