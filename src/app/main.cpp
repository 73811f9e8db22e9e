#include "app/command_line.h"
#include "app/program.h"

int main(int argc, char* argv[]) {
  if (const auto status = morvik::answer_command_line(argc, argv)) return *status;
  return morvik::run_program();
}
