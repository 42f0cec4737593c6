#include "control/tablebase_commands.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/numbers.h"
#include "board/output.h"
#include "control/commands.h"
#include "control/settings.h"
#include "core/state.h"
#include "tablebases/block_cache.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"

namespace {

constexpr int64_t DEFAULT_CACHE_BYTES = 1048576;
// Far beyond any memory, far inside what a size can hold.
constexpr int64_t MAX_CACHE_BYTES = int64_t(1) << 40;

// The block the cache works in and its size, which the cache is always handed:
// the setting may be reset without the block changing.
unsigned char* tb_cache_memory = nullptr;
int64_t tb_cache_bytes = 0;

// Returns null both for a size of zero or less and for a failed allocation; the caller tells them
// apart by the size.
unsigned char* allocate_cache_block(int64_t bytes) {
  if (bytes <= 0) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
}

// A failed request gets the default block in its place.
void allocate_cache_or_default(int64_t bytes, uint32_t mask, const char* message) {
  delete[] tb_cache_memory;
  tb_cache_memory = allocate_cache_block(bytes);
  tb_cache_bytes = tb_cache_memory ? bytes : 0;
  if (tb_cache_memory != nullptr || bytes == 0) return;
  write_output_masked(mask, "%s", message);
  tb_cache_memory = allocate_cache_block(DEFAULT_CACHE_BYTES);
  tb_cache_bytes = tb_cache_memory ? DEFAULT_CACHE_BYTES : 0;
  options.cache = tb_cache_bytes;
}

void set_up_cache(uint32_t error_mask) {
  if (tb_cache_memory == nullptr)
    allocate_cache_or_default(options.cache, error_mask, "ERROR  EGTB cache malloc failed\n");
  set_tablebase_cache(tb_cache_memory, static_cast<uint64_t>(tb_cache_bytes));
}

void register_and_report(uint32_t error_mask) {
  options.egtb_pieces = init_tablebases(options.tbpath);
  write_output_masked(DISPLAY_GENERAL, "%d piece tablebase files found\n", options.egtb_pieces);
  if (tb_memory_used > 0)
    write_output_masked(DISPLAY_GENERAL, "%dkb of RAM used for TB indices and decompression tables\n",
                        int((tb_memory_used + 1023) / 1024));
  if (options.egtb_pieces > 0) {
    set_up_cache(error_mask);
    // Set only when files were found, so the egtb command can otherwise try again with another
    // path.
    interface_state.egtb_ready = 1;
  }
}

}  // namespace

void register_tablebases_on_path() { register_and_report(DISPLAY_ALWAYS); }

int command_egtb(SearchContext* root) {
  if (!interface_state.egtb_ready) {
    write_output_masked(DISPLAY_GENERAL, "EGTB access enabled\n");
    write_output_masked(DISPLAY_GENERAL, "using tbpath=%s\n", options.tbpath);
    register_and_report(DISPLAY_GENERAL);
  } else if (word_count == 1) {
    show_tablebase_line(root, game.side_to_move);
  } else if (word_count == 2) {
    long long limit;
    if (!read_number_in_range(word_vector[1], 0, INT32_MAX, "the number of tablebase men", &limit)) return COMMAND_DONE;
    options.egtb_pieces = limit < 5 ? int(limit) : 5;
  }
  return COMMAND_DONE;
}

int command_cache(SearchContext*) {
  if (word_count < 2) {
    std::printf("usage:  cache=<size>[K|M]\n");
    return COMMAND_DONE;
  }
  const char* text = word_vector[1];
  // The number, then its units: K, M or both. The number is read within the
  // range its units allow, so that no size wraps or turns negative; a refused
  // size leaves the cache as it was.
  std::string number_text(text, std::strcspn(text, "KkMm"));
  const char* units = text + number_text.size();
  const bool kilo = std::strpbrk(units, "Kk") != nullptr, mega = std::strpbrk(units, "Mm") != nullptr;
  const bool units_known = std::strspn(units, "KkMm") == std::strlen(units) &&
                           std::strlen(units) <= size_t(kilo + mega);
  if (!units_known) number_text = text;  // refused below as no number
  const int64_t unit = (kilo ? 1024 : 1) * (mega ? 1048576 : 1);
  const char* name = kilo && mega ? "the cache size in G"
                     : kilo       ? "the cache size in K"
                     : mega       ? "the cache size in M"
                                  : "the cache size in bytes";
  long long number = 0;
  if (!read_number_in_range(number_text.c_str(), 0, MAX_CACHE_BYTES / unit, name, &number)) return COMMAND_DONE;
  const int64_t bytes = int64_t(number) * unit;
  options.cache = bytes;
  allocate_cache_or_default(bytes, 0x82f, "ERROR:  unable to malloc specified cache size, using default\n");
  write_output_masked(DISPLAY_GENERAL, "EGTB cache memory = %s bytes.\n", format_size(options.cache, 1));
  set_tablebase_cache(tb_cache_memory, static_cast<uint64_t>(tb_cache_bytes));
  return COMMAND_DONE;
}
