// Tablebase reading speed over the test tables the build writes
// (build/tablebase_files): a value read from a cached block, a whole probe of a
// position, and decoding compressed blocks.
//   tablebase_probe_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "control/startup.h"
#include "core/state.h"
#include "search/memory.h"
#include "tablebases/block_cache.h"
#include "tablebases/decoder.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"

namespace {

const std::string TABLES = PELKAR_TABLEBASE_FILES;
std::vector<unsigned char> cache_memory(1048576);

void register_tables() {
  static bool done = false;
  if (done) return;
  done = true;
  start_up_engine(START_UP_FOR_TESTS);
  options.egtb_pieces = init_tablebases(TABLES.c_str());
  set_tablebase_cache(cache_memory.data(), cache_memory.size());
}

// Entries of a few blocks of krk, so that every read after the first hits.
void cached_value_read(benchmark::State& state) {
  register_tables();
  std::mt19937 random(1);
  std::vector<uint64_t> entries(4096);
  for (auto& e : entries) e = random() % (4 * 8192);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_tablebase_value(4, 0, entries[i]));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cached_value_read);

// Material lookup, entry number and cached read of a KRK position.
void probe_position(benchmark::State& state) {
  register_tables();
  setup_position_from_text("8/8/8/3k4/8/8/8/KR6 w - -");
  SearchContext* main = &main_context();
  main->ply_state[1] = main->ply_state[0];
  int score = 0;
  for (auto _ : state) benchmark::DoNotOptimize(probe_tablebase(main, 1, WHITE, &score));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(probe_position);

// Every block of a compressed file, decoded again and again.
void decode_blocks(benchmark::State& state, const char* name) {
  std::FILE* file = std::fopen((TABLES + "/" + name).c_str(), "rb");
  if (file == nullptr) {
    state.SkipWithError("the test tables are missing: build the tablebase_fixture_files target");
    return;
  }
  CompressedFileInfo* info = nullptr;
  load_compressed_header(&info, file);
  DecodeBuffer* buffer = nullptr;
  allocate_decode_buffer(&buffer);
  std::vector<unsigned char> output(TB_BLOCK_BYTES + TB_BLOCK_SLACK);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (uint32_t block = 0; block < info->block_count; ++block) {
      init_decode_buffer(buffer, output.data());
      fetch_compressed_block(buffer, info, file, block);
      expand_block(buffer, info, buffer->target_length);
      bytes += buffer->target_length;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
  free_compressed_info(info);
  delete buffer;
  std::fclose(file);
}
BENCHMARK_CAPTURE(decode_blocks, kpk, "kpk.nbw.emd");
BENCHMARK_CAPTURE(decode_blocks, krk, "krk.nbw.emd");

}  // namespace

BENCHMARK_MAIN();
