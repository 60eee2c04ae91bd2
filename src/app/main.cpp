#include "shell/run.h"

int main() { tarnwick::run(); }
