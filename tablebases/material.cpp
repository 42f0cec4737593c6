#include "tablebases/material.h"

#include <mutex>
#include <vector>

namespace {

// A node of a tree of ten levels, one per count; a path never counts more than
// four men, so the tree is small and complete. The slots of the last level hold
// signed table ids, the others child nodes.
struct MaterialTrieNode {
  int max_count = 0;
  std::array<int32_t, 5> slots{};
};

constexpr int TRIE_LEVELS = 10;
constexpr int TRIE_MAX_MEN = 4;

std::vector<MaterialTrieNode> material_trie;
std::once_flag trie_once;

int32_t build_trie_node(int max_count, int levels) {
  int32_t index = int32_t(material_trie.size());
  material_trie.push_back(MaterialTrieNode{max_count, {}});
  if (levels > 0)
    for (int c = 0; c <= max_count; c++) {
      int32_t child = build_trie_node(max_count - c, levels - 1);
      material_trie[index].slots[c] = child;
    }
  return index;
}

void build_material_trie() { build_trie_node(TRIE_MAX_MEN, TRIE_LEVELS - 1); }

// The leaf slot of the counts, or nullptr when a count passes what the tree holds.
int32_t* find_leaf_slot(const MaterialCounts& counts) {
  std::call_once(trie_once, build_material_trie);
  int32_t node = 0;
  for (int level = 0; level < TRIE_LEVELS; level++) {
    MaterialTrieNode& current = material_trie[node];
    int c = counts[level];
    if (c < 0 || c > current.max_count) return nullptr;
    if (level == TRIE_LEVELS - 1) return &current.slots[c];
    node = current.slots[c];
  }
  return nullptr;
}

bool store_material_id(int32_t value, const MaterialCounts& counts) {
  int32_t* slot = find_leaf_slot(counts);
  if (!slot) return false;
  *slot = value;
  return true;
}

// Counts one side's letters up to the next 'k'; answers where that 'k' stands.
const char* count_side_men(int* counts, const char* text) {
  for (; *text && *text != 'k'; text++) {
    switch (*text) {
      case 'n': counts[1]++; break;
      case 'b': counts[2]++; break;
      case 'r': counts[3]++; break;
      case 'q': counts[4]++; break;
      default: counts[0]++; break;
    }
  }
  return text;
}

}  // namespace

MaterialCounts parse_material_name(const char* name) {
  MaterialCounts counts{};
  if (!*name) return counts;
  const char* rest = count_side_men(counts.data(), name + 1);
  if (*rest == 'k') count_side_men(counts.data() + 5, rest + 1);
  return counts;
}

bool register_material(int table_id, const char* name, bool same_material) {
  MaterialCounts counts = parse_material_name(name);
  if (!store_material_id(table_id, counts)) return false;
  if (same_material) return true;
  MaterialCounts reversed{};
  for (int k = 0; k < 5; k++) {
    reversed[k] = counts[k + 5];
    reversed[k + 5] = counts[k];
  }
  // For kpkp the two halves are equal: the reversed store wins, and one pawn
  // each is always probed with the colours reversed.
  return store_material_id(-table_id, reversed);
}

int find_tablebase_id(const MaterialCounts& counts) {
  const int32_t* slot = find_leaf_slot(counts);
  return slot ? *slot : 0;
}
