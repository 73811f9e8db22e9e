#include "app/program.h"

int main() { return morvik::run_program(); }
