#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "board/position.h"
#include "board/tables.h"
#include "control/commands.h"
#include "control/state.h"
#include "search/memory.h"

SearchContext* prepare_engine_for_tests() {
  static bool prepared = false;
  if (!prepared) {
    create_main_context();
    allocate_word_vector();
    build_bit_tables();
    reset_spin_locks();
    build_square_masks();
    generate_hash_keys();
    build_attack_tables();
    build_evaluation_masks();
    build_king_race_masks();
    main_context().move_list_bounds[1] = main_context().move_list_bounds[2] = main_context().move_storage;
    prepared = true;
  }
  // A start text left by an earlier test's set-up would replace the standard array.
  start_fen_text[0] = 0;
  set_start_position(&main_context().ply_state[0]);
  return &main_context();
}

std::string make_temporary_directory() {
  char pattern[] = "/tmp/pelkar-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramRun run_program(const std::string& directory, const std::string& arguments, const std::string& script,
                       const std::string& environment) {
  std::string script_path = directory + "/.script";
  std::ofstream(script_path, std::ios::binary) << script;
  std::string command = "cd '" + directory + "' && env " + environment + " '" PELKAR_BINARY "' " + arguments +
                        " < .script 2>&1";
  ProgramRun run{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::remove(script_path.c_str());
  return run;
}
