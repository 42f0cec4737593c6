#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "search/memory.h"
#include "test_support.h"

namespace {

// A fake node tree that the layout is read from while it lives: the layout is
// read once per process, so it is forgotten on the way in and on the way out,
// and the real tree is read again afterwards.
struct FakeNodeTree {
  std::string root = make_temporary_directory();
  const char* saved_root = numa_sysfs_root;
  // Node directories with these cpu lists (nullptr: no cpulist file).
  explicit FakeNodeTree(std::initializer_list<const char*> lists) {
    int n = 0;
    for (const char* list : lists) {
      std::string dir = root + "/node" + std::to_string(n++);
      mkdir(dir.c_str(), 0755);
      if (list) std::ofstream(dir + "/cpulist") << list << "\n";
    }
    mkdir((root + "/possible").c_str(), 0755);  // not a node directory
    forget_numa_layout();
    numa_sysfs_root = root.c_str();
  }
  ~FakeNodeTree() {
    numa_sysfs_root = saved_root;
    forget_numa_layout();
  }
};

TEST(NumaLayout, TwoFakeNodesArePlacedInTurn) {
  FakeNodeTree tree({"0", "0-1,3"});
  testing::internal::CaptureStdout();
  detect_numa_layout();
  detect_numa_layout();  // runs once only
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(numa_enabled, 1);
  EXPECT_EQ(numa_highest_node, 1);
  EXPECT_NE(text.find("Initializing multiple threads.\n"), std::string::npos);
  EXPECT_NE(text.find("nodes reported by"), std::string::npos);
  EXPECT_EQ(text.find("Initializing"), text.rfind("Initializing"));
  bool swapped = text.find("Exchanging nodes 0 and 1") != std::string::npos;
  const cpu_set_t& first = numa_node_masks[swapped ? 1 : 0];
  const cpu_set_t& second = numa_node_masks[swapped ? 0 : 1];
  EXPECT_EQ(CPU_COUNT(&first), 1);
  EXPECT_TRUE(CPU_ISSET(0, &first));
  EXPECT_EQ(CPU_COUNT(&second), 3);
  EXPECT_TRUE(CPU_ISSET(0, &second) && CPU_ISSET(1, &second) && CPU_ISSET(3, &second));

  const size_t bytes = 5 * 4096 + 17;
  auto* block = static_cast<unsigned char*>(allocate_table_memory(bytes, 2));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < bytes; i++) ASSERT_EQ(block[i], 0) << i;
  block[bytes - 1] = 1;  // every page is committed
  TableMemory memory{block, bytes};
  release_virtual_memory(memory);
}

TEST(NumaLayout, AnEmptyNodeSwitchesPlacementOff) {
  FakeNodeTree tree({"0-1", ""});
  testing::internal::CaptureStdout();
  detect_numa_layout();
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(numa_enabled, 0);
  EXPECT_NE(text.find("Node 1 CPUs: \n"), std::string::npos);
}

TEST(NumaLayout, OneNodeIsSmp) {
  FakeNodeTree tree({nullptr});
  testing::internal::CaptureStdout();
  detect_numa_layout();
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(numa_enabled, 0);
  EXPECT_NE(text.find("System is SMP, not NUMA.\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(TableMemoryDeathTest, RefusedMemoryIsNamedBeforeTheEngineStops) {
  prepare_engine_for_tests();
  const size_t impossible = size_t(1) << 60;
  // The message goes to standard output; the check reads the child's error stream.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        allocate_table_memory(impossible, 1);
      },
      testing::ExitedWithCode(ENOMEM),
      "ERROR.  " + std::to_string(impossible) + " bytes for a hash table were refused \\(Cannot allocate memory\\)");
}

// Workers refused at once: one message, one exit (exit run twice at once is undefined).
TEST(TableMemoryDeathTest, ThreadsRefusedAtOnceStopTheEngineOnce) {
  prepare_engine_for_tests();
  const size_t impossible = size_t(1) << 60;
  const std::string printed = make_temporary_directory() + "/printed.txt";
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(printed.c_str(), "w");
        dup2(fileno(file), 1);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++) {
          threads.emplace_back([&] {
            ready++;
            while (ready.load() < 8) {
            }
            allocate_table_memory(impossible, 1);
          });
        }
        for (std::thread& t : threads) t.join();
      },
      testing::ExitedWithCode(ENOMEM), "");
  const std::string text = read_file(printed);
  const std::string message = "bytes for a hash table were refused";
  size_t first = text.find(message);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(message, first + 1), std::string::npos) << text;
}

}  // namespace
