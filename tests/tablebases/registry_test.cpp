// The table list, the material lookup and registration over real directories
// holding pattern-filled raw files of exactly the right length.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <set>

#include "core/context.h"
#include "tablebase_fixtures/encoder.h"
#include "tablebase_helpers.h"
#include "tablebases/block_cache.h"
#include "tablebases/decoder.h"
#include "tablebases/material.h"
#include "tablebases/registry.h"
#include "tablebases/tablebases.h"
#include "test_support.h"

namespace {

// Gives the live entry of the global list, not a copy, so file names set by a later
// init_tablebases show through it.
const TableDescriptor& table(const std::string& name) { return tablebase_descriptors[table_id(name)]; }

// Side 0 gives the .nbw name and any other side .nbb, so "kqk" with side 1 becomes
// directory/kqk.nbb.
std::string file_of(const std::string& directory, const std::string& name, int side) {
  return directory + "/" + name + (side ? ".nbb" : ".nbw");
}

// A raw 8-bit or 16-bit file of the side's full length.
void write_side(const std::string& directory, const std::string& name, int side) {
  const TableDescriptor& t = table(name);
  // The length is in bytes while entry_count is in entries, so a wide table needs twice its count.
  // Registration compares lengths exactly, and a file even one byte short ends the program.
  write_table_file(file_of(directory, name, side), t.entry_count[side] * ((t.flags & TB_WIDE_ENTRIES) ? 2 : 1));
}

TEST(TablebaseRegistry, TableListNamesFlagsAndIds) {
  prepare_tablebase_descriptors();
  std::set<std::string> names;
  int same = 0, wide = 0, wide_split = 0, split = 0, with_pawns = 0;
  // Starts at 1 because id 0 is the bare "kk" entry, which is checked by itself below.
  for (int id = 1; id < TB_TABLE_COUNT; id++) {
    const TableDescriptor& t = tablebase_descriptors[id];
    EXPECT_EQ(t.id, id);
    names.insert(t.name);
    uint32_t f = t.flags;
    // The flags are compared as a whole, not tested bit by bit, so a table with two flags is
    // counted only under its combination. The 4 and 9 wide tables below are therefore separate
    // groups, as are the 84 and 9 split ones.
    same += f == TB_SAME_MATERIAL;
    wide += f == TB_WIDE_ENTRIES;
    wide_split += f == (TB_WIDE_ENTRIES | TB_SPLIT);
    split += f == TB_SPLIT;
    with_pawns += std::string(t.name + 1).find('p') != std::string::npos;
  }
  // The set drops duplicates, so two ids sharing a name would bring this below 375.
  EXPECT_EQ(names.size(), 375u);
  EXPECT_EQ(same, 14);
  EXPECT_EQ(wide, 4);
  EXPECT_EQ(wide_split, 9);
  EXPECT_EQ(split, 84);
  EXPECT_EQ(with_pawns, 156);
  EXPECT_STREQ(tablebase_descriptors[0].name, "kk");
  // These pairs pin the numbering at the places where the material pattern changes. For instance
  // 15 pairs of men against 5 single men make 75 tables, the span from kppkp at 36 to kqqkq at
  // 110.
  const std::pair<int, const char*> ids[] = {
      {1, "kpk"},      {5, "kqk"},      {6, "kpkp"},     {20, "kqkq"},    {21, "kppk"},    {35, "kqqk"},
      {36, "kppkp"},   {37, "kppkn"},   {41, "knpkp"},   {110, "kqqkq"},  {111, "kpppk"},  {145, "kqqqk"},
      {146, "knnknn"}, {200, "kqrkqb"}, {201, "knnnkn"}, {217, "knnnkb"}, {264, "kqqqkq"}, {265, "krbnkn"},
      {266, "kqbnkn"}, {268, "kqrbkn"}, {269, "krbnkb"}, {277, "krbnkq"}, {280, "kqrbkq"}, {281, "kpppkp"},
      {315, "kqqqkp"}, {316, "kpppkn"}, {375, "kqqpkq"}};
  for (auto [id, name] : ids) EXPECT_STREQ(tablebase_descriptors[id].name, name) << id;
}

TEST(TablebaseRegistry, MaterialLookupWithColourOrientation) {
  prepare_tablebase_descriptors();
  // Only the material is registered here, no files, so the lookups below depend on nothing but the
  // counts.
  for (const char* name : {"kqk", "kpkp", "kqkq", "kqrkbn", "kbnpkb"})
    ASSERT_TRUE(register_material(table_id(name), name, table(name).flags & TB_SAME_MATERIAL));
  // The ten counts are pawn, knight, bishop, rook and queen for one side, then the same for the
  // other, with the kings left out. A positive id means the first five counts match the side named
  // first, a negative id that the sides are exchanged, and 0 that there is no table.
  EXPECT_EQ(find_tablebase_id({0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), 5);
  EXPECT_EQ(find_tablebase_id({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), -5);
  EXPECT_EQ(find_tablebase_id({1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), -6);  // one pawn each: always reversed
  // Equal material does not settle the sign by itself: a queen each gives the plain id, while the
  // pawn each above gives -6.
  EXPECT_EQ(find_tablebase_id({0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), table_id("kqkq"));
  EXPECT_EQ(find_tablebase_id({0, 1, 1, 0, 0, 0, 0, 0, 1, 1}), -table_id("kqrkbn"));
  EXPECT_EQ(find_tablebase_id({1, 1, 1, 0, 0, 0, 0, 1, 0, 0}), table_id("kbnpkb"));
  EXPECT_EQ(find_tablebase_id({1, 1, 1, 0, 0, 0, 0, 1, 0, 1}), 0);  // five men
  EXPECT_EQ(find_tablebase_id({4, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);  // four of a kind
  EXPECT_EQ(find_tablebase_id({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
  // Parsing goes by piece letter, not by position in the name: "qr" fills slots 4 and 3 of the
  // first half, "bn" slots 2 and 1 of the second.
  const MaterialCounts parsed = parse_material_name("kqrkbn");
  EXPECT_EQ(parsed, (MaterialCounts{0, 0, 0, 1, 1, 0, 1, 1, 0, 0}));
}

TEST(TablebaseRegistry, RegistersSidesAndAnswersLargestTable) {
  ScratchDirectory directory_scratch;
  const std::string& directory = directory_scratch.path;
  write_side(directory, "kpk", 0);
  write_side(directory, "kpk", 1);
  write_side(directory, "kqk", 0);
  write_side(directory, "kqkq", 0);
  write_side(directory, "krnknn", 1);  // 16-bit entries
  // The answer is the number of men, kings included, in the largest table found. One side of
  // krnknn is enough to make it 6.
  EXPECT_EQ(init_tablebases(directory.c_str()), 6);
  EXPECT_TRUE(tablebase_present(table_id("kpk"), 0));
  EXPECT_TRUE(tablebase_present(table_id("kpk"), 1));
  EXPECT_TRUE(tablebase_present(table_id("kqk"), 0));
  EXPECT_FALSE(tablebase_present(table_id("kqk"), 1));
  EXPECT_TRUE(tablebase_present(table_id("kqkq"), 0));
  EXPECT_TRUE(tablebase_present(table_id("kqkq"), 1));  // the one file serves both sides
  EXPECT_FALSE(tablebase_present(table_id("krnknn"), 0));
  EXPECT_TRUE(tablebase_present(table_id("krnknn"), 1));
  EXPECT_FALSE(tablebase_present(table_id("krk"), 0));

  std::remove(file_of(directory, "krnknn", 1).c_str());
  std::remove(file_of(directory, "kqkq", 0).c_str());
  // With krnknn and kqkq deleted, only kpk and kqk remain, so the answer falls from 6 to 3.
  EXPECT_EQ(init_tablebases(directory.c_str()), 3);
  EXPECT_FALSE(tablebase_present(table_id("kqkq"), 0));  // a new registration forgets the old files
  // A directory that does not exist counts as one without tables and does not end the program.
  EXPECT_EQ(init_tablebases((directory + "/missing").c_str()), 0);
}

TEST(TablebaseRegistry, FirstDirectoryOfTheListKeepsAFile) {
  ScratchDirectory first_scratch, second_scratch;
  const std::string& first = first_scratch.path;
  const std::string& second = second_scratch.path;
  write_side(first, "kqk", 0);
  write_side(second, "kqk", 0);
  write_side(second, "krk", 0);
  // The choice is made file by file: kqk comes from the first directory, yet krk is still picked
  // up from the second.
  EXPECT_EQ(init_tablebases((first + ";" + second).c_str()), 3);
  // The first index of file_name is the side, the second the sub-file; an unsplit table uses
  // sub-file 0.
  EXPECT_EQ(table("kqk").file_name[0][0], file_of(first, "kqk", 0));
  EXPECT_EQ(table("krk").file_name[0][0], file_of(second, "krk", 0));
  // A comma separates directories just as a semicolon does. With the order turned round, the other
  // copy of kqk wins.
  EXPECT_EQ(init_tablebases((second + "," + first).c_str()), 3);
  EXPECT_EQ(table("kqk").file_name[0][0], file_of(second, "kqk", 0));

  // An empty item, also after a final separator, is the current directory.
  char saved[PATH_MAX];
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  ScratchDirectory current_scratch;
  const std::string& current = current_scratch.path;
  ASSERT_EQ(chdir(current.c_str()), 0);
  write_side(".", "kbk", 1);
  write_side(".", "kqk", 0);
  // The final semicolon adds the current directory as a second item. It supplies kbk, but its kqk
  // loses to the one in the first directory.
  EXPECT_EQ(init_tablebases((first + ";").c_str()), 3);
  EXPECT_EQ(table("kqk").file_name[0][0], file_of(first, "kqk", 0));
  // Files from an empty item are recorded by bare name, without "./", so the name holds only while
  // the working directory stays the same.
  EXPECT_EQ(table("kbk").file_name[1][0], "kbk.nbb");
  // An empty list is one empty item, not a list of none, so the current directory is still
  // searched.
  EXPECT_EQ(init_tablebases(""), 3);
  EXPECT_EQ(table("kqk").file_name[0][0], "kqk.nbw");
  ASSERT_EQ(chdir(saved), 0);
}

TEST(TablebaseRegistry, SplitTablesRegisterTheirSubFiles) {
  ScratchDirectory directory_scratch;
  const std::string& directory = directory_scratch.path;
  // Every sub-file but the last holds exactly 2^31 = 2147483648 bytes.
  const uint64_t full = uint64_t(1) << 31;
  write_table_file(directory + "/kqbnkq.0.nbw", full);
  write_table_file(directory + "/kqbnkq.1.nbw", full);
  // The last sub-file takes what is left of the side's 5083836303 bytes: 5083836303 - 4294967296 =
  // 788869007.
  write_table_file(directory + "/kqbnkq.2.nbw", 5083836303ull - 2 * full);
  write_table_file(directory + "/krnkbn.1.nbb", uint64_t(1) << 31);  // 2^30 entries of two bytes
  EXPECT_EQ(init_tablebases(directory.c_str()), 6);
  const TableDescriptor& kqbnkq = table("kqbnkq");
  EXPECT_EQ(kqbnkq.file_name[0][2], directory + "/kqbnkq.2.nbw");
  EXPECT_TRUE(kqbnkq.file_name[0][3].empty());
  EXPECT_TRUE(tablebase_present(kqbnkq.id, 0));
  EXPECT_FALSE(tablebase_present(kqbnkq.id, 1));
  // One sub-file is enough for the side to count as present, even though no krnkbn.0.nbb was
  // written.
  EXPECT_TRUE(tablebase_present(table_id("krnkbn"), 1));
}

// A file of the wrong length, an unreadable one: the program ends with a
// message naming the file.
TEST(TablebaseRegistryDeathTest, DamagedFilesEndTheProgram) {
  // In this style the child process runs the test again from its start, so the setup before each
  // EXPECT_EXIT is repeated there. The patterns leave the directory open with ".*" and name only
  // the file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDirectory directory_scratch;
  const std::string& directory = directory_scratch.path;
  write_table_file(directory + "/kqk.nbw", 25628);
  auto registration = [&](const std::string& list) {
    // EXPECT_EXIT matches its pattern against standard error alone, so descriptor 1 is made a copy
    // of 2; otherwise the message would not be seen.
    dup2(2, 1);  // the messages go to standard output
    init_tablebases(list.c_str());
  };
  // One byte per entry makes 25629 bytes the right length, and the last number printed is the
  // length found.
  EXPECT_EXIT(registration(directory), testing::ExitedWithCode(1), "\\*\\*\\* .*/kqk.nbw corrupted 25629 25629 25628");

  ScratchDirectory split_scratch;
  const std::string& split = split_scratch.path;
  write_table_file(split + "/kqbnkq.0.nbw", (uint64_t(1) << 31) - 1);
  EXPECT_EXIT(registration(split), testing::ExitedWithCode(1),
              "\\*\\*\\* .*/kqbnkq.0.nbw corrupted 2147483648 2147483648 2147483647");

  ScratchDirectory wide_scratch;
  const std::string& wide = wide_scratch.path;
  // One byte less than two per entry leaves the last entry half written.
  write_table_file(wide + "/krnknn.nbb", 2 * table("krnknn").entry_count[1] - 1);
  EXPECT_EXIT(registration(wide), testing::ExitedWithCode(1), "\\*\\*\\* .*/krnknn.nbb corrupted");

  if (geteuid() != 0) {  // the superuser reads every file
    ScratchDirectory locked_scratch;
    const std::string& locked = locked_scratch.path;
    write_side(locked, "krk", 0);
    // The file can still be found by name but not opened, which is an error rather than an absent
    // table.
    chmod((locked + "/krk.nbw").c_str(), 0);
    EXPECT_EXIT(registration(locked), testing::ExitedWithCode(1), "\\*\\*\\* Unable to read .*/krk.nbw - ");
  }
}

TEST(TablebaseRegistryDeathTest, NamesThatCannotBeLookedUpAreAbsentAndFifosAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto registration = [&](const std::string& list) {
    // This registration is expected to return in some cases, so the lambda reports the count on
    // standard error and exits with 0 itself; a death test whose statement merely returns fails.
    dup2(2, 1);  // the messages go to standard output
    // Opening a FIFO for reading blocks until a writer comes. The alarm would then kill the child
    // by a signal, which ExitedWithCode does not accept.
    alarm(120);  // an open that waits for a writer fails the test instead of hanging it
    const int pieces = init_tablebases(list.c_str());
    std::fprintf(stderr, "registered %d\n", pieces);
    std::exit(0);
  };
  // Names that cannot be looked up: a loop of links (for any user), a directory
  // without search permission (for a user other than the superuser).
  ScratchDirectory scratch;
  const std::string loop = scratch.path + "/kqk.nbw";
  // The link points to itself, so following it fails with too many levels of links.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_EXIT(registration(scratch.path), testing::ExitedWithCode(0), "registered 0");
  if (geteuid() != 0) {
    const std::string closed = scratch.path + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    write_side(closed, "kqk", 0);
    // Without the execute bit the names inside cannot be resolved, although the directory itself
    // may be read.
    chmod(closed.c_str(), 0600);
    EXPECT_EXIT(registration(closed), testing::ExitedWithCode(0), "registered 0");
    chmod(closed.c_str(), 0700);
  }
  // A FIFO under a table's name, raw or compressed, is found and is no table file.
  for (const char* name : {"kqk.nbw", "kqk.nbw.emd"}) {
    // A new directory for each name keeps the two FIFOs apart, so each message can only concern
    // its own.
    ScratchDirectory fifo_scratch;
    ASSERT_EQ(mkfifo((fifo_scratch.path + "/" + name).c_str(), 0600), 0);
    EXPECT_EXIT(registration(fifo_scratch.path), testing::ExitedWithCode(1),
                std::string("\\*\\*\\* Unable to read .*/") + name + " - not a regular file");
  }
}

// Makes reproducible, varied filler: bytes 0, 1 and 2 are 0, 247 and 238 (15838 >> 5 = 494, less
// 256). The pattern repeats after 8192 bytes.
std::vector<unsigned char> pattern_bytes(uint64_t count) {
  std::vector<unsigned char> bytes(count);
  for (uint64_t k = 0; k < count; k++) bytes[k] = uint8_t((k * 7919) >> 5);
  return bytes;
}

// Compressed files under the four name forms register like raw ones.
TEST(TablebaseRegistry, CompressedFilesRegisterUnderEachNameForm) {
  ScratchDirectory directory_scratch;
  const std::string& directory = directory_scratch.path;
  // These tables have one byte per entry, so entry_count is also the uncompressed length. An empty
  // string from the writer is required before going on.
  ASSERT_EQ(write_compressed_table(pattern_bytes(table("kqk").entry_count[0]), directory + "/kqk.nbw.emd"), "");
  ASSERT_EQ(write_compressed_table(pattern_bytes(table("kqk").entry_count[1]), directory + "/kqk_nbb.emd"), "");
  ASSERT_EQ(write_compressed_table(pattern_bytes(table("krk").entry_count[1]), directory + "/krk_nbb_emd"), "");
  ASSERT_EQ(write_compressed_table(pattern_bytes(table("kbk").entry_count[0]), directory + "/kbknbw.emd"), "");
  // Starts at a value unlike any expected count, so an assignment that did not happen would show.
  int largest = -1;
  std::string output = capture_output([&] { largest = init_tablebases(directory.c_str()); });
  EXPECT_EQ(largest, 3);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(tablebase_present(table_id("kqk"), 0));
  EXPECT_TRUE(tablebase_present(table_id("kqk"), 1));
  EXPECT_TRUE(tablebase_present(table_id("krk"), 1));
  EXPECT_TRUE(tablebase_present(table_id("kbk"), 0));
  EXPECT_EQ(table("krk").file_name[1][0], directory + "/krk_nbb_emd");
  EXPECT_GT(tb_memory_used, 0u);
}

TEST(TablebaseRegistryDeathTest, DamagedCompressedFilesEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto registration = [&](const std::string& list) {
    dup2(2, 1);
    init_tablebases(list.c_str());
  };
  ScratchDirectory junk;
  // A hundred filler bytes are not a compressed table, so this fails while being read, before any
  // length can be compared.
  write_table_file(junk.path + "/kqk.nbw.emd", 100);
  EXPECT_EXIT(registration(junk.path), testing::ExitedWithCode(1),
              "\\*\\*\\* Unable to read .*/kqk.nbw.emd - read error");
  ScratchDirectory short_table;
  // Here the compression is sound but the contents are one byte short. The length that counts is
  // the uncompressed one, and the message has the same form as for a raw file.
  ASSERT_EQ(write_compressed_table(pattern_bytes(25628), short_table.path + "/kqk.nbw.emd"), "");
  EXPECT_EXIT(registration(short_table.path), testing::ExitedWithCode(1),
              "\\*\\*\\* .*/kqk.nbw.emd corrupted 25629 25629 25628");
}

// A position and its colour-exchanged image find the same table and entry.
TEST(TablebaseRegistry, PositionsFindTheirTableSideAndEntry) {
  ScratchDirectory directory_scratch;
  const std::string& directory = directory_scratch.path;
  for (const char* name : {"kqk", "kpk", "kpkp", "kppkp"})
    for (int side = 0; side < 2; side++) write_side(directory, name, side);
  ASSERT_EQ(init_tablebases(directory.c_str()), 5);
  struct Case {
    const char* fen;
    int table_id;
    int table_side;
    uint64_t index;
  };
  // The side is 0 when the side named first in the table is to move, whatever its colour: a black
  // queen with Black to move gives side 0 and index 10, like its white image. An en passant square
  // changes the entry on the same board, 83179039 against 5540588.
  const Case cases[] = {
      {"8/8/8/8/8/1Q6/8/K1k5 w - - 0 1", 5, 0, 10},
      {"8/8/8/8/8/1Q6/8/K1k5 b - - 0 1", 5, 1, 0},
      {"k1K5/8/1q6/8/8/8/8/8 b - - 0 1", 5, 0, 10},  // colours exchanged
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 1, 0, 10487},
      {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", 1, 1, 10854},
      {"4k3/4p3/8/8/8/8/8/4K3 b - - 0 1", 1, 0, 10487},
      {"4k3/4p3/8/8/8/8/8/4K3 w - - 0 1", 1, 1, 10854},
      {"k7/8/4pP2/8/8/8/8/6K1 w - - 0 1", 6, 1, 0},
      // en passant, and the same with the colours exchanged
      {"k7/8/8/3Pp3/8/8/P7/6K1 w - e6 0 1", 36, 0, 83179039},
      {"k7/8/8/3Pp3/8/8/P7/6K1 w - - 0 1", 36, 0, 5540588},
      {"6k1/p7/8/8/3pP3/8/8/K7 b - e3 0 1", 36, 0, 83179039},
  };
  for (const Case& c : cases) {
    int wtm = set_up_fen(c.fen);
    const SearchContext& main = main_context();
    TablebaseEntry found;
    // The en passant square is passed apart from the board. Without it the e6 case and the one
    // after it would be the same query.
    bool answered = find_tablebase_entry(main.position, wtm, main.ply_state[0].ep_target, found);
    EXPECT_EQ(found.table_id, c.table_id) << c.fen;
    EXPECT_EQ(found.table_side, c.table_side) << c.fen;
    // An index of 0 in the list means that only the table and side are compared, while an answer
    // is still required below. UINT64_MAX would stand for a position without an entry.
    if (c.index != UINT64_MAX && c.index) {
      EXPECT_EQ(found.index, c.index) << c.fen;
    }
    EXPECT_EQ(answered, c.index != UINT64_MAX) << c.fen;
  }
}

}  // namespace
