/*
 * Builds the numbered records of the endgame tables and ties files on disk to them. A one-time
 * fill sets names, flags, index plans and entry counts; register_table_side then finds raw or
 * compressed files, checks their length against those counts and passes them to the material
 * lookup and the block cache. The record array is the common state, and a non-empty file name in
 * it marks a sub-file as registered. prepare_tablebase_descriptors must run before any
 * registration or lookup. Registration changes this state without a lock, so it belongs in one
 * thread with no lookups running.
 */
#include "tablebases/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "tablebases/block_cache.h"
#include "tablebases/decoder.h"
#include "tablebases/index_tables.h"
#include "tablebases/material.h"

std::array<TableDescriptor, TB_TABLE_COUNT> tablebase_descriptors;

namespace {

// Table names in id order, 1 to 375.
const char* const FIXED_NAMES_3_4 =
    "kpk knk kbk krk kqk "
    "kpkp knkp knkn kbkp kbkn kbkb krkp krkn krkb krkr kqkp kqkn kqkb kqkr kqkq "
    "kppk knpk knnk kbpk kbnk kbbk krpk krnk krbk krrk kqpk kqnk kqbk kqrk kqqk";
// The first side's men without its king; add_products puts the k in front. Fifteen pairs against
// five single men give ids 36 (kppkp) to 110 (kqqkq).
const char* const PAIRS = "pp np nn bp bn bb rp rn rb rr qp qn qb qr qq";
// Used for two id blocks, kpppk to kqqqk (111 to 145) and kpppkp to kqqqkp (281 to 315), so a
// change of order here renumbers both.
const char* const TRIPLES =
    "ppp npp nnp nnn bpp bnp bnn bbp bbn bbb rpp rnp rnn rbp rbn rbb rrp rrn rrb rrr "
    "qpp qnp qnn qbp qbn qbb qrp qrn qrb qrr qqp qqn qqb qqr qqq";
const char* const TWO_AGAINST_TWO =
    "knnknn kbnknn kbbknn kbbkbn kbbkbb krnknn krnkbb krbknn krbkbb krrknn krrkbn krrkbb krrkrn krrkrb krrkrr "
    "kqnknn kqnkbb kqnkrr kqbknn kqbkbb kqbkrr kqrknn kqrkbb kqrkrr kqqknn kqqkbn kqqkbb kqqkrn kqqkrb kqqkrr "
    "kqqkqn kqqkqb kqqkqr kqqkqq kbnkbn krnkrn krbkrb kqnkqn kqbkqb kqrkqr krnkbn krbkbn krbkrn kqnkbn kqnkrn "
    "kqnkrb kqbkbn kqbkrn kqbkrb kqbkqn kqrkbn kqrkrn kqrkrb kqrkqn kqrkqb";
// The twenty pawnless triples are divided between this list and MIXED_TRIPLES, since their ids
// come in two blocks: 201 to 264 run through these sixteen for n, b, r and q in turn, 265 to 280
// through the mixed four. So knnnkn is 201, kbnnkn 202 and knnnkb 217.
const char* const SIXTEEN_TRIPLES = "nnn bnn bbn bbb rnn rbb rrn rrb rrr qnn qbb qrr qqn qqb qqr qqq";
const char* const MIXED_TRIPLES = "rbn qbn qrn qrb";
const char* const PAWN_TRIPLES = "ppp npp nnp bpp bnp bbp rpp rnp rbp rrp qpp qnp qbp qrp qqp";
const char* const SINGLE_MEN = "n b r q";

const char* const SAME_MATERIAL_TABLES =
    "knkn kbkb krkr kqkq knnknn kbbkbb krrkrr kqqkqq kbnkbn krnkrn krbkrb kqnkqn kqbkqb kqrkqr";
const char* const WIDE_TABLES = "krnknn krnkbb krbknn kqnkrr";
const char* const WIDE_SPLIT_TABLES = "krnkbn krrpkp kbppkr kbnpkr kbbpkr kbbpkq krnpkq krbpkq krrpkq";
const char* const SPLIT_TABLES =
    "krbkbn kqnkrn kqnkrb kqbkrn kqbkrb kqbnkq knppkp knnpkp kbppkp kbnpkp kbnnkp kbbpkp kbbnkp krppkp krnpkp "
    "krnnkp krbpkp krbnkp krbbkp krrnkp krrbkp kqppkp kqnpkp kqnnkp kqbpkp kqbnkp kqbbkp kqrpkp kqrnkp kqrbkp "
    "kqrrkp kqqpkp kqqnkp kqqbkp kqqrkp knppkn knnpkn kbppkn kbnpkn kbbpkn krppkn krnpkn krbpkn krrpkn kqppkn "
    "kqnpkn kqbpkn kqrpkn kqqpkn knppkb knnpkb kbppkb kbnpkb kbbpkb krppkb krnpkb krbpkb krrpkb kqppkb kqnpkb "
    "kqbpkb kqrpkb kqqpkb knppkr knnpkr krppkr krnpkr krbpkr krrpkr kqppkr kqnpkr kqbpkr kqrpkr kqqpkr knppkq "
    "knnpkq kbppkq kbnpkq krppkq kqppkq kqnpkq kqbpkq kqrpkq kqqpkq";

// Table sides whose files end at their last legal position, or reach beyond
// the range: "name side count" with side w or b.
const char* const STORED_COUNTS =
    "krk w 27030 kqk w 25629 kbnk w 1550620 krrk w 777300 kqrk w 1500276 kqqk w 698739 "
    "kbnkn w 93037200 kbnkb w 93037200 kbnkr w 93037200 kbnkq w 93037200 "
    "kqrkn w 90038460 kqrkb w 90038460 kqrkr w 90038460 kqrkq w 90038460 "
    "kbnnk w 43406294 kbbnk w 44983618 krnnk w 43056198 krbnk w 90787358 krbbk w 46242089 krrrk w 14644690 "
    "kqnnk w 40873646 kqbnk w 86166717 kqbbk w 43879679 kqrnk w 85470603 kqrbk w 88557959 kqrrk w 43157690 "
    "kqqrk w 40916820 kqqqk w 12479974 "
    "kbnknn w 2744597400 kbbkbn b 2744597400 krrkbn b 2744597400 kqqkbn b 2744597400 "
    "kqrknn w 2656134570 kqrkbb w 2656134570 kqrkrr w 2656134570 kqqkqr b 2656134570 "
    "kbnkbn w 5489194800 kbnkbn b 5489194800 krnkbn b 5489194800 krbkbn b 5489194800 kqnkbn b 5489194800 "
    "kqbkbn b 5489194800 kqrkbn b 5489194800 "
    "kqrkqr w 5312269140 kqrkbn w 5312269140 kqrkrn w 5312269140 kqrkrb w 5312269140 kqrkqn w 5312269140 "
    "kqrkqb w 5312269140 kqrkqr b 5312269140 "
    "kbnnkn w 2560971346 kbnnkb w 2560971346 kbnnkr w 2560971346 kbnnkq w 2560971346 "
    "kbbnkn w 2654033462 kbbnkb w 2654033462 kbbnkr w 2654033462 kbbnkq w 2654033462 "
    "krnnkn w 2540315682 krnnkb w 2540315682 krnnkr w 2540315682 krnnkq w 2540315682 "
    "krbbkn w 2728283251 krbbkb w 2728283251 krbbkr w 2728283251 krbbkq w 2728283251 "
    "kqnnkn w 2411545114 kqnnkb w 2411545114 kqnnkr w 2411545114 kqnnkq w 2411545114 "
    "kqbbkn w 2588901061 kqbbkb w 2588901061 kqbbkr w 2588901061 kqbbkq w 2588901061 "
    "kqrrkn w 2547484064 kqrrkb w 2547484064 kqrrkr w 2547484064 kqrrkq w 2547484064 "
    "kqqrkn w 2415271436 kqqrkb w 2415271436 kqqrkr w 2415271436 kqqrkq w 2415271436 "
    "krbnkn w 5356454122 krbnkb w 5356454122 krbnkr w 5356454122 krbnkq w 5356454122 "
    "kqbnkn w 5083836303 kqbnkb w 5083836303 kqbnkr w 5083836303 kqbnkq w 5083836303 "
    "kqrnkn w 5042765577 kqrnkb w 5042765577 kqrnkr w 5042765577 kqrnkq w 5042765577 "
    "kqrbkn w 5224919581 kqrbkb w 5224919581 kqrbkr w 5224919581 kqrbkq w 5224919581 "
    // with pawns
    "krkp w 5072736 kqkp w 4810080 krpk w 4779530 kqpk w 4533490 kppkp w 84219361 kppkr b 119209296 "
    "kppkq b 113036880 kbnkp w 290989584 krpkp w 226121876 krrkp w 145901232 kqpkp w 214481388 "
    "kqrkp w 281568240 kqqkp w 131170128 kbnpk w 274352939 krppk w 105758666 krrpk w 137491197 "
    "kqppk w 100347220 kqrpk w 265421907 kqqpk w 123688859 kpppkp w 1196632735 kpppkp b 1349124426 "
    "knppkp w 4796630713 kbppkp w 4969303175 kbnpkp w 12979462304 kbnnkp w 8146120416 kbbnkp w 8441899104 "
    "krppkp w 4929998839 krnnkp w 8079921360 krbnkp w 17036639904 krbbkp w 8677177872 krrpkp w 6504899238 "
    "krrrkp w 2749283520 kqppkp w 4677701571 kqnnkp w 7670559696 kqbnkp w 16170070752 kqbbkp w 8234170512 "
    "kqrpkp w 12557225406 kqrnkp w 16038464256 kqrbkp w 16617170832 kqrrkp w 8101097520 kqqpkp w 5851888362 "
    "kqqrkp w 7680886080 kqqqkp w 2343300048 kbnpkn w 16186823401 kqrpkn w 15660230819 kbnpkb w 16186823401 "
    "kqrpkb w 15660230819 kpppkr b 1827875872 kbnpkr w 16186823401 kqrpkr w 15660230819 kpppkq b 1733232160 "
    "kbnpkq w 16186823401 kqrpkq w 15660230819";

std::once_flag descriptors_once;

// Counted since start-up: once one compressed file was opened, every
// registration fills the pool of decode buffers.
int compressed_files_opened = 0;

// The caller's counter becomes the record's id and moves on by one, so the order of the calls in
// fill_descriptors is the numbering. The lists must yield exactly TB_TABLE_COUNT - 1 names, since
// id goes straight into the array.
void add_table(int& id, const std::string& name) {
  TableDescriptor& table = tablebase_descriptors[id];
  table.id = id;
  std::snprintf(table.name, sizeof table.name, "%s", name.c_str());
  id++;
}

// Splits at runs of white space. The lists are built from adjacent literals, which the language
// joins without a gap, so a line that another follows must end in a blank, or two names would
// merge into one unknown word.
std::vector<std::string> words_of(const char* text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The second list runs fastest: kppkp, kppkn, kppkb and so on come before knpkp.
void add_products(int& id, const char* firsts, const char* seconds) {
  for (const std::string& first : words_of(firsts))
    for (const std::string& second : words_of(seconds)) add_table(id, "k" + first + "k" + second);
}

// Flags are added to those already set. The records must be named first, and a word that matches
// no table lands on record 0 instead of stopping the fill.
void set_flags(const char* names, uint32_t flags) {
  for (const std::string& name : words_of(names)) tablebase_descriptors[find_table_id(name.c_str())].flags |= flags;
}

// The steps build on each other: names come before anything that looks a table up by name, and
// full counts before the stored ones that overwrite them.
void fill_descriptors() {
  build_index_tables();
  TableDescriptor& none = tablebase_descriptors[0];
  std::snprintf(none.name, sizeof none.name, "kk");
  none.flags = TB_SAME_MATERIAL;
  int id = 1;
  for (const std::string& name : words_of(FIXED_NAMES_3_4)) add_table(id, name);
  add_products(id, PAIRS, "p n b r q");
  for (const std::string& triple : words_of(TRIPLES)) add_table(id, "k" + triple + "k");
  for (const std::string& name : words_of(TWO_AGAINST_TWO)) add_table(id, name);
  for (const std::string& single : words_of(SINGLE_MEN))
    for (const std::string& triple : words_of(SIXTEEN_TRIPLES)) add_table(id, "k" + triple + "k" + single);
  for (const std::string& single : words_of(SINGLE_MEN))
    for (const std::string& triple : words_of(MIXED_TRIPLES)) add_table(id, "k" + triple + "k" + single);
  add_products(id, TRIPLES, "p");
  for (const std::string& single : words_of(SINGLE_MEN))
    for (const std::string& triple : words_of(PAWN_TRIPLES)) add_table(id, "k" + triple + "k" + single);

  set_flags(SAME_MATERIAL_TABLES, TB_SAME_MATERIAL);
  set_flags(WIDE_TABLES, TB_WIDE_ENTRIES);
  set_flags(WIDE_SPLIT_TABLES, TB_WIDE_ENTRIES | TB_SPLIT);
  set_flags(SPLIT_TABLES, TB_SPLIT);

  for (int t = 1; t < TB_TABLE_COUNT; t++) {
    TableDescriptor& table = tablebase_descriptors[t];
    MaterialCounts counts = parse_material_name(table.name);
    for (int side = 0; side < 2; side++)
      for (int kind = 0; kind < 5; kind++) table.men[side][kind] = uint8_t(counts[5 * side + kind]);
    for (int side = 0; side < 2; side++) {
      table.index_plan[side] = make_index_plan(table.men, side);
      // The plan's whole index range stays as the count for a side that STORED_COUNTS does not
      // name. For krk that is side 1, while side 0 becomes 27030.
      table.entry_count[side] = table.index_plan[side].full_count;
    }
  }
  std::vector<std::string> stored = words_of(STORED_COUNTS);
  // Words come in threes, and the k + 2 test keeps an incomplete last group from being read. The
  // comparison picks the slot: kppkr b 119209296 sets entry_count[1], a w sets entry_count[0].
  // Counts such as 17036639904 need the 64-bit conversion.
  for (size_t k = 0; k + 2 < stored.size(); k += 3)
    tablebase_descriptors[find_table_id(stored[k].c_str())].entry_count[stored[k + 1] == "b"] = std::strtoull(
        stored[k + 2].c_str(), nullptr, 10);
}

// Every registration fault ends the program: a table read wrongly would give
// wrong values to the search.
[[noreturn]] void end_registration(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Callers rely on this not returning: register_table_file, for one, goes on to use its descriptor
// right after the test. The exit status is 1.
void end_registration(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fflush(stdout);
  std::exit(1);
}

// Each sub-file holds its share of the entries: 2^31 of an 8-bit table or 2^30
// of a 16-bit one, the last the rest.
void check_entry_count(const TableDescriptor& table, int side, int sub_file, uint64_t found, const std::string& name) {
  uint64_t expected = table.entry_count[side];
  if (expected == 0) return;
  uint64_t full = expected, share = expected;
  if (table.flags & TB_SPLIT) {
    full = (table.flags & TB_WIDE_ENTRIES) ? uint64_t(1) << 30 : uint64_t(1) << 31;
    // The sub-files before this one hold sub_file * full entries. kbnpkp with the first side to
    // move has 12979462304 one-byte entries: sub-files 0 to 5 hold 2147483648 each, number 6 the
    // remaining 94560416, and a later one has a share of 0. The comparison also keeps the unsigned
    // subtraction from wrapping.
    uint64_t start = uint64_t(sub_file) * full;
    share = expected > start ? std::min(full, expected - start) : 0;
  }
  if (found != share)
    end_registration("*** %s corrupted %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", name.c_str(), full, share, found);
}

// Whether a table file of this name exists, and what it is. A name that cannot
// be looked up (missing, or in a directory the user may not search) is absent;
// one that exists must be a regular file, tested before any open, since opening
// a FIFO would wait for a writer.
bool find_table_file(const std::string& name, struct stat* status) {
  if (::stat(name.c_str(), status) != 0) return false;
  if (!S_ISREG(status->st_mode)) end_registration("*** Unable to read %s - not a regular file\n", name.c_str());
  return true;
}

// Opens the first compressed form of a raw name that exists: kqkr.nbw.emd,
// kqkr_nbw.emd, kqkr_nbw_emd, kqkrnbw.emd; null when none does.
std::FILE* open_compressed_form(const std::string& name, std::string& opened) {
  std::string underscored = name;
  // Counted from the end, this is the dot before nbw or nbb; a sub-file's earlier dot stays, so
  // kbnpkp.3.nbw becomes kbnpkp.3_nbw. The joined form drops that same dot.
  underscored[underscored.size() - 4] = '_';
  std::string joined = name.substr(0, name.size() - 4) + name.substr(name.size() - 3);
  for (const std::string& candidate : {name + ".emd", underscored + ".emd", underscored + "_emd", joined + ".emd"}) {
    struct stat status;
    if (!find_table_file(candidate, &status)) continue;
    std::FILE* file = std::fopen(candidate.c_str(), "rb");
    if (!file) end_registration("*** Unable to read %s - %s\n", candidate.c_str(), std::strerror(errno));
    opened = candidate;
    return file;
  }
  return nullptr;
}

// Reads the header, checks the entry count and decodes one block as a test;
// answers the header record, which the cache takes over.
CompressedFileInfo* load_compressed_table_file(const TableDescriptor& table, int side, int sub_file, std::FILE* file,
                                               const std::string& name) {
  compressed_files_opened++;
  CompressedFileInfo* info = nullptr;
  if (int error = load_compressed_header(&info, file)) {
    int kind = error_kind(error);
    if (kind == TB_ERROR_READ) end_registration("*** Unable to read %s - read error\n", name.c_str());
    if (kind == TB_ERROR_MEMORY) end_registration("*** Unable to read %s - out of memory\n", name.c_str());
    if (kind == TB_ERROR_DATA) end_registration("*** Unable to read %s - file broken\n", name.c_str());
    end_registration("*** Unable to read %s - error %d\n", name.c_str(), error);
  }
  if (info->block_size != TB_BLOCK_BYTES)
    end_registration("*** %s: Unsupported block size %d\n", name.c_str(), int(info->block_size));
  // The header alone gives the entry count: blocks before the last are full, and the last states
  // its length in bytes. Three blocks with a last length of 100 make 2 * 8192 + 100 = 16484
  // one-byte entries, or 2 * 4096 + 50 = 8242 two-byte ones.
  uint64_t blocks_before_last = uint64_t(info->block_count) - 1;
  uint64_t entries = (table.flags & TB_WIDE_ENTRIES) ? blocks_before_last * 4096 + info->last_block_length / 2
                                                     : blocks_before_last * 8192 + info->last_block_length;
  check_entry_count(table, side, sub_file, entries, name);

  if (!decode_pool[0])
    if (int error = allocate_decode_buffer(&decode_pool[0]))
      end_registration("*** Cannot allocate decode block: error code %d\n", error);
  // Static, so the block and its slack stay off the stack and one area serves every call; two
  // calls must not overlap in time.
  static std::array<unsigned char, TB_BLOCK_BYTES + TB_BLOCK_SLACK> sanity_area;
  DecodeBuffer* buffer = decode_pool[0];
  uint32_t block = uint32_t(entries ? (entries - 1) / 8192 : 0);
  int error = init_decode_buffer(buffer, sanity_area.data());
  if (!error) error = fetch_compressed_block(buffer, info, file, block);
  if (!error) error = expand_block(buffer, info, buffer->target_length);
  if (error) end_registration("*** Sanity check on %s failed\n", name.c_str());
  return info;
}

// The material lookup learns the table, the cache the file.
void record_registration(TableDescriptor& table, int side, int sub_file, const std::string& name,
                         CompressedFileInfo* info) {
  if (!register_material(table.id, table.name, table.flags & TB_SAME_MATERIAL))
    end_registration("*** Unable to register %s\n", name.c_str());
  // This name is the mark of registration: register_table_file skips a slot that has one, and
  // tablebase_present looks for it. For a raw file info is null; for a compressed one it is the
  // header record.
  table.file_name[side][sub_file] = name;
  attach_table_file(table.id, side, sub_file, name, info, table.flags, table.entry_count[side]);
}

// Tries the raw name first and the compressed forms only when it is absent. False means just that
// no file is there, since a fault ends the program.
bool register_table_file(const std::string& directory, int table_id, int side, int sub_file) {
  TableDescriptor& table = tablebase_descriptors[table_id];
  int stored_side = (table.flags & TB_SAME_MATERIAL) ? 0 : side;
  // Tested before the disk is looked at, so a later directory can add missing sub-files but not
  // replace one. The answer is true although nothing new was registered.
  if (!table.file_name[stored_side][sub_file].empty()) return true;  // the first directory keeps it

  std::string name = directory;
  if (!name.empty() && name.back() != '/') name += '/';
  name += table.name;
  if (table.flags & TB_SPLIT) {
    name += '.';
    // Sub-files 0 to 9 take a digit and 10 to 17 the letters a to h: directory tb, table kbnpkp,
    // side 1 and sub-file 12 give tb/kbnpkp.c.nbb.
    name += char(sub_file < 10 ? '0' + sub_file : 'a' + sub_file - 10);
  }
  name += side ? ".nbb" : ".nbw";

  struct stat found;
  if (!find_table_file(name, &found)) {
    std::string compressed_name;
    std::FILE* file = open_compressed_form(name, compressed_name);
    if (!file) return false;
    CompressedFileInfo* info = load_compressed_table_file(table, stored_side, sub_file, file, compressed_name);
    std::fclose(file);  // the cache opens it again when needed
    record_registration(table, stored_side, sub_file, compressed_name, info);
    return true;
  }
  // Opened without waiting, in case the name now holds something other than what was tested.
  int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) end_registration("*** Unable to read %s - %s\n", name.c_str(), std::strerror(errno));
  struct stat status;
  // Measured through the open descriptor, so length and type belong to the file that was opened,
  // whatever the name has come to mean since.
  bool measured = ::fstat(descriptor, &status) == 0;
  ::close(descriptor);
  if (!measured) end_registration("*** Seek in %s failed\n", name.c_str());
  if (!S_ISREG(status.st_mode)) end_registration("*** Unable to read %s - not a regular file\n", name.c_str());
  // Every raw file is measured: 16-bit entries take two bytes each.
  uint64_t bytes = uint64_t(status.st_size);
  bool wide = table.flags & TB_WIDE_ENTRIES;
  if (wide && bytes % 2)
    end_registration("*** %s corrupted: %" PRIu64 " bytes, an odd length for 16-bit entries\n", name.c_str(), bytes);
  check_entry_count(table, stored_side, sub_file, wide ? bytes / 2 : bytes, name);
  record_registration(table, stored_side, sub_file, name, nullptr);
  return true;
}

}  // namespace

// A plain search by exact name. It starts at 1, so the kk of record 0 is not found and 0 can stand
// for no table.
int find_table_id(const char* name) {
  for (int id = 1; id < TB_TABLE_COUNT; id++)
    if (!std::strcmp(name, tablebase_descriptors[id].name)) return id;
  return 0;
}

void prepare_tablebase_descriptors() { std::call_once(descriptors_once, fill_descriptors); }

bool register_table_side(const std::string& directory, int table_id, int side) {
  const TableDescriptor& table = tablebase_descriptors[table_id];
  if (!(table.flags & TB_SPLIT)) return register_table_file(directory, table_id, side, 0);
  bool any = false;
  // The |= does not stop at the first hit: all 18 names are tried and gaps are allowed. One
  // sub-file is enough for true.
  for (int k = 0; k < TB_MAX_SUB_FILES; k++) any |= register_table_file(directory, table_id, side, k);
  return any;
}

void forget_registered_files() {
  forget_table_files();
  free_decode_pool();
  tb_memory_used = 0;
  // The names must go too, because register_table_file takes a non-empty one as already registered
  // and would not look at the disk again.
  for (TableDescriptor& table : tablebase_descriptors)
    for (auto& side : table.file_name)
      for (std::string& name : side) name.clear();
}

void fill_decode_buffers() {
  if (compressed_files_opened == 0) return;
  if (int error = fill_decode_pool()) end_registration("*** Cannot allocate decode block: error code %d\n", error);
}

bool tablebase_present(int table_id, int side) {
  if (table_id < 1 || table_id >= TB_TABLE_COUNT || side < 0 || side > 1) return false;
  const TableDescriptor& table = tablebase_descriptors[table_id];
  if (table.flags & TB_SAME_MATERIAL) side = 0;
  int files = (table.flags & TB_SPLIT) ? TB_MAX_SUB_FILES : 1;
  // The first usable sub-file settles it, so for a split table true says that some part is there,
  // not that the part holding a given entry is.
  for (int k = 0; k < files; k++)
    if (!table.file_name[side][k].empty() && table_file_usable(table_id, side, k)) return true;
  return false;
}

// The id is used as it stands and must lie in 0 to 375. Unlike in tablebase_present, side 1 of a
// same-material table is not turned into 0, because that side has a plan of its own.
const IndexPlan& tablebase_index_function(int table_id, int side) {
  return tablebase_descriptors[table_id].index_plan[side & 1];
}
