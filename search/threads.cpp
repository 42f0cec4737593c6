#include "search/threads.h"

#include <pthread.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/make_move.h"
#include "board/output.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "search/iterate.h"
#include "search/memory.h"
#include "search/move_picker.h"
#include "search/root.h"
#include "search/search.h"
#include "search/time_check.h"

std::atomic<SearchContext*> thread_work[MAX_THREADS];
alignas(64) std::atomic<int> idle_threads{0};  // read at every move, written at every split

namespace {

enum ThreadLife : int { THREAD_ABSENT, THREAD_STARTING, THREAD_RUNNING, THREAD_ENDED };

std::atomic<int> thread_life[MAX_THREADS];
// Touched by the main thread only: it starts and joins every worker.
pthread_t thread_handles[MAX_THREADS];
// Split records taken now (guarded by smp_lock).
int records_in_use = 0;
// Odd while a merge moves a record's nodes into its parent: a reader of the
// whole count then waits, so that those nodes are counted neither twice nor
// not at all (merges are serialised by smp_lock).
std::atomic<uint32_t> merge_sequence{0};

// The main thread waiting at its own split point looks at the clock and the
// input about this often (spins of the pause loop).
constexpr uint32_t POLL_SPINS = 1u << 14;

int thread_count() { return std::clamp(options.mt, 0, MAX_THREADS); }

inline void pause_briefly() { __builtin_ia32_pause(); }

bool search_stopped(const SearchContext* record) {
  return stop_flags.stop_all_searches.load(std::memory_order_relaxed) || record->stop.load(std::memory_order_relaxed);
}

int king_square(const SearchContext* record, int side) {
  return side ? record->position.white_king : record->position.black_king;
}

// Under smp_lock: a free split record for thread t, copied from the parent at its split ply.
SearchContext* allocate_split_block(SearchContext* parent, int t) {
  const int count = thread_count();
  SearchContext* block = nullptr;
  for (int i = 1; i <= SPLIT_RECORDS_PER_THREAD && !block; i++) {
    SearchContext* r = context_pool[SPLIT_RECORDS_PER_THREAD * t + i];
    if (r && !r->in_use.load(std::memory_order_relaxed)) block = r;
  }
  if (!block) {
    // Another thread's record, but never one of a higher thread index.
    for (int i = 1; i <= SPLIT_RECORDS_PER_THREAD * count; i++) {
      SearchContext* r = context_pool[i];
      if (!r || r->in_use.load(std::memory_order_relaxed)) continue;
      if (i < SPLIT_RECORDS_PER_THREAD * t + SPLIT_RECORDS_PER_THREAD + 1) block = r;
      break;
    }
  }
  if (!block) {
    acquire_lock(output_lock);
    write_output_masked(DISPLAY_GENERAL, "ERROR.  no SMP block can be allocated\n");
    release_lock(output_lock);
    return nullptr;
  }
  driver.most_split_records = std::max(driver.most_split_records, records_in_use);
  records_in_use++;

  const int p = parent->split_arguments.ply;
  block->in_use.store(1, std::memory_order_relaxed);
  block->stop.store(0, std::memory_order_relaxed);
  for (int k = 0; k < count; k++) block->worker_contexts[k].store(nullptr, std::memory_order_relaxed);
  // Field by field: the record holds atomics and locks, and only the plies up to the split matter.
  block->position = parent->position;
  block->pv[p - 1] = parent->pv[p - 1];
  block->pv[p] = parent->pv[p];
  block->next_status[p] = parent->next_status[p];
  block->saved_hash_keys[p] = parent->saved_hash_keys[p];
  block->saved_pawn_hash_keys[p] = parent->saved_pawn_hash_keys[p];
  block->repetition_count = parent->repetition_count;
  std::memcpy(block->repetition_list, parent->repetition_list, sizeof block->repetition_list);
  block->hash_move[p] = parent->hash_move[p];
  for (int ply = 1; ply <= p + 1; ply++) {
    block->ply_state[ply] = parent->ply_state[ply];
    block->current_move[ply] = parent->current_move[ply];
    block->in_check[ply] = parent->in_check[ply];
    block->move_phase[ply] = parent->move_phase[ply];
  }
  std::memcpy(block->killers[1], parent->killers[1], 64 * sizeof parent->killers[1]);
  block->split_arguments = parent->split_arguments;
  block->root_move_index = parent->root_move_index;
  std::memcpy(block->root_move_text, parent->root_move_text, sizeof block->root_move_text);
  std::memcpy(block->root_move_number_text, parent->root_move_number_text, sizeof block->root_move_number_text);
  block->move_list_bounds[p + 1] = block->move_storage;
  block->nodes = 0;
  for (int64_t& s : block->statistics) s = 0;
  block->split_value = 0;
  block->nodes_until_check = std::min(parent->nodes_until_check, driver.nodes_between_checks / std::max(1, count));
  return block;
}

// Under smp_lock and the parent's context_lock.
void merge_block_into_parent(SearchContext* parent, SearchContext* child) {
  const int p = parent->split_arguments.ply;
  const uint32_t sequence = merge_sequence.load(std::memory_order_relaxed);
  merge_sequence.store(sequence + 1, std::memory_order_relaxed);
  if (child->nodes && !child->stop.load(std::memory_order_relaxed) && child->split_value > parent->split_value) {
    parent->pv[p] = child->pv[p];
    parent->split_value = child->split_value;
    std::memcpy(parent->killers[1], child->killers[1], 64 * sizeof child->killers[1]);
  }
  // Release stores rather than a fence (which ThreadSanitizer cannot follow):
  // a reader that sees either count sees the odd mark before it.
  parent->nodes.fetch_add(child->nodes.load(std::memory_order_relaxed), std::memory_order_release);
  // A free record holds no nodes, so the whole count can pass over it.
  child->nodes.store(0, std::memory_order_release);
  for (int i = 0; i < STATISTICS_COUNT; i++) parent->statistics[i] += child->statistics[i];
  child->in_use.store(0, std::memory_order_relaxed);
  merge_sequence.store(sequence + 2, std::memory_order_release);
  records_in_use--;
}

// Stops a record and, through its split point, every record below it.
void stop_worker_records(SearchContext* record) {
  acquire_lock(record->context_lock);
  record->stop.store(1, std::memory_order_relaxed);
  const int count = thread_count();
  for (int k = 0; k < count; k++)
    if (SearchContext* worker = record->worker_contexts[k].load(std::memory_order_relaxed)) stop_worker_records(worker);
  release_lock(record->context_lock);
}

// A worker's move loop at its parent's split point: moves come one at a time
// from the parent's picker; a fail high stops the others there.
void search_split_point(SearchContext* record, int alpha, int beta, int wtm, int depth, int ply, int threat,
                        int recapture_done) {
  SearchContext* parent = record->parent;
  for (;;) {
    acquire_lock(parent->context_lock);
    // A stopped record takes no more moves, so the picker's last move stays the fail-high one.
    if (record->stop.load(std::memory_order_relaxed)) {
      release_lock(parent->context_lock);
      return;
    }
    int phase;
    if (ply == 1) {
      phase = select_unsearched_root_move(parent, record, wtm);
      record->root_move_index = parent->root_move_index;
    } else {
      phase = record->in_check[ply] ? choose_next_escape_move(parent, ply, wtm)
                                    : choose_next_move_staged(parent, ply, wtm);
    }
    record->move_phase[ply] = int8_t(phase);
    record->current_move[ply] = parent->current_move[ply];
    release_lock(parent->context_lock);
    if (phase == PHASE_NONE) return;

    const PackedMove move = record->current_move[ply];
    const uint64_t nodes_before = record->nodes;
    apply_move(record, ply, move, wtm);
    if (!record->in_check[ply] && square_under_attack(record, king_square(record, wtm), !wtm)) {
      retract_move(record, ply, move, wtm);
      record->split_value = alpha;
      continue;
    }
    bool gives_check = false;
    int child_recapture = 0;
    // No recapture extension at the root and no one-reply extension here.
    int extension = extend_interior_move(record, ply, wtm, move, threat, ply == 1 ? 1 : recapture_done, false,
                                         &gives_check, &child_recapture);
    const int next_depth = depth - PLY_UNITS + extension;
    const bool full_search = next_depth >= PLY_UNITS || gives_check;
    auto search_child = [&](int a, int b) {
      return full_search ? -search_interior_node(record, -b, -a, !wtm, next_depth, ply + 1, 1, child_recapture)
                         : -search_captures_only(record, -b, -a, !wtm, ply + 1);
    };
    int value = search_child(alpha, alpha + 1);
    if (value > alpha && value < beta && !search_stopped(record)) value = search_child(alpha, beta);
    if (search_stopped(record)) {
      retract_move(record, ply, move, wtm);
      // Left unfinished by a sibling's fail high: the root move is searched again.
      if (ply == 1 && record->stop.load(std::memory_order_relaxed)) reopen_root_move(move);
      return;
    }
    if (ply == 1) {
      credit_root_move_nodes(move, record->nodes - nodes_before);
      if (value > alpha) {
        acquire_lock(root_lock);
        if (value > driver.root_best_value) {
          record_new_root_best(record, value, beta);
          driver.root_best_value = value;
        }
        release_lock(root_lock);
      }
    }
    if (value >= beta) {
      retract_move(record, ply, move, wtm);
      record->split_value = value;
      acquire_lock(smp_lock);
      acquire_lock(parent->context_lock);
      driver.stop_count++;
      if (!record->stop.load(std::memory_order_relaxed)) {
        // The owner stores and credits the parent's current move: make it this one.
        parent->current_move[ply] = move;
        const int count = thread_count();
        for (int k = 0; k < count; k++) {
          SearchContext* worker = parent->worker_contexts[k].load(std::memory_order_relaxed);
          if (worker && worker != record) stop_worker_records(worker);
        }
      }
      release_lock(parent->context_lock);
      release_lock(smp_lock);
      return;
    }
    if (value > alpha) alpha = value;
    retract_move(record, ply, move, wtm);
    record->split_value = alpha;
  }
}

// Spins until there is work, the own split point (when given) is finished,
// the thread is told to leave, or the program quits.
void wait_for_work(int t, SearchContext* own) {
  uint32_t spins = 0;
  for (;;) {
    idle_threads.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
      if (thread_work[t].load(std::memory_order_acquire)) break;
      if (stop_flags.quit_requested.load(std::memory_order_acquire)) break;
      if (own && own->active_workers.load(std::memory_order_acquire) == 0) break;
      // Only the main thread reads input and the clock; while its own split point
      // runs it still must notice the time limit, `?` and `quit`.
      if (t == 0 && own && ++spins % POLL_SPINS == 0) poll_time_and_input(own, own->split_arguments.ply, true);
      pause_briefly();
    }
    if (stop_flags.quit_requested.load(std::memory_order_acquire)) {
      idle_threads.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    acquire_lock(smp_lock);
    SearchContext* work = thread_work[t].load(std::memory_order_relaxed);
    if (!work) {
      work = own;
      thread_work[t].store(own, std::memory_order_relaxed);
    }
    idle_threads.fetch_sub(1, std::memory_order_relaxed);
    driver.work_start_time[t] = thread_cpu_centiseconds();
    release_lock(smp_lock);
    if (work == own) return;
    if (work == THREAD_LEAVE) {
      if (own) {
        // Told to leave in the middle of a search: finish the own split point first.
        while (own->active_workers.load(std::memory_order_acquire) != 0 &&
               !stop_flags.quit_requested.load(std::memory_order_acquire))
          pause_briefly();
        acquire_lock(smp_lock);
        release_lock(smp_lock);
        return;
      }
      // The main thread reports the exit: it owns the transcript and the
      // game fields the output routine reads.
      return;
    }

    const SplitArguments& a = work->split_arguments;
    search_split_point(work, a.alpha, a.beta, a.wtm, a.depth, a.ply, a.mate_threat, a.recapture);

    acquire_lock(smp_lock);
    SearchContext* parent = work->parent;
    acquire_lock(parent->context_lock);
    merge_block_into_parent(parent, work);
    parent->worker_contexts[t].store(nullptr, std::memory_order_relaxed);
    parent->active_workers.fetch_sub(1, std::memory_order_release);
    release_lock(parent->context_lock);
    // A thread told to leave while it worked keeps the mark.
    if (thread_work[t].load(std::memory_order_relaxed) != THREAD_LEAVE)
      thread_work[t].store(nullptr, std::memory_order_release);
    driver.busy_time += thread_cpu_centiseconds() - driver.work_start_time[t];
    release_lock(smp_lock);
  }
}

void* worker_thread_main(void* argument) {
  const int t = int(reinterpret_cast<intptr_t>(argument));
  // A thread started again after leaving finds its records still there.
  if (!context_pool[SPLIT_RECORDS_PER_THREAD * t + 1]) allocate_thread_blocks(t);
  thread_life[t].store(THREAD_RUNNING, std::memory_order_release);
  wait_for_work(t, nullptr);
  thread_life[t].store(THREAD_ENDED, std::memory_order_release);
  return nullptr;
}

// The decimal mask while every processor fits in 64 bits, else the kernel's hex form.
std::string mask_text(const cpu_set_t& set) {
  uint64_t low = 0;
  bool wide = false;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (cpu < 64) low |= uint64_t(1) << cpu;
    else wide = true;
  }
  if (!wide) return std::to_string(low);
  std::string text;
  for (int word = CPU_SETSIZE / 32 - 1; word >= 0; word--) {
    uint32_t bits = 0;
    for (int b = 0; b < 32; b++)
      if (CPU_ISSET(word * 32 + b, &set)) bits |= 1u << b;
    if (text.empty() && bits == 0) continue;
    char piece[16];
    std::snprintf(piece, sizeof piece, text.empty() ? "%x" : ",%08x", bits);
    text += piece;
  }
  return text;
}

bool start_worker_thread(int t) {
  detect_numa_layout();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (numa_enabled) {
    // Placed on its node from its first instruction, so its records are touched there first.
    int node = t % (numa_highest_node + 1);
    std::printf("Starting thread on node %d CPU mask %s\n", node, mask_text(numa_node_masks[node]).c_str());
    std::fflush(stdout);
    pthread_attr_setaffinity_np(&attributes, sizeof(cpu_set_t), &numa_node_masks[node]);
  }
  int result = pthread_create(&thread_handles[t], &attributes, worker_thread_main,
                              reinterpret_cast<void*>(intptr_t(t)));
  pthread_attr_destroy(&attributes);
  return result == 0;
}

void join_ended_thread(int t) {
  pthread_join(thread_handles[t], nullptr);
  thread_life[t].store(THREAD_ABSENT, std::memory_order_relaxed);
}

// Joins the threads that have already left; waits for none.
void join_ended_threads() {
  for (int t = 1; t < MAX_THREADS; t++)
    if (thread_life[t].load(std::memory_order_acquire) == THREAD_ENDED) join_ended_thread(t);
}

}  // namespace

void mark_threads_beyond_count(int count) {
  acquire_lock(smp_lock);
  for (int t = std::max(count, 1); t < MAX_THREADS; t++) thread_work[t].store(THREAD_LEAVE, std::memory_order_release);
  release_lock(smp_lock);
  // Between searches the threads told to leave are idle and go at once; they
  // are seen out here, so that no worker writes while the main thread goes on.
  for (int t = std::max(count, 1); t < MAX_THREADS; t++) {
    if (thread_life[t].load(std::memory_order_acquire) == THREAD_ABSENT) continue;
    while (thread_life[t].load(std::memory_order_acquire) != THREAD_ENDED) pause_briefly();
    join_ended_thread(t);
    acquire_lock(output_lock);
    write_output_masked(DISPLAY_GENERAL, "thread %d exiting\n", t);
    release_lock(output_lock);
  }
  join_ended_threads();
}

void start_worker_threads_up_to(int count) {
  count = std::min(count, MAX_THREADS);
  if (count <= 1) return;
  // The program makes thread 0's records at start-up; a bare harness may not have.
  if (!context_pool[1]) allocate_thread_blocks(0);
  join_ended_threads();
  bool started = false;
  for (int t = 1; t < count; t++) {
    int life = thread_life[t].load(std::memory_order_acquire);
    // One that is still on its way out is let go first, then started again.
    if (life == THREAD_RUNNING && thread_work[t].load(std::memory_order_acquire) == THREAD_LEAVE) {
      while ((life = thread_life[t].load(std::memory_order_acquire)) != THREAD_ENDED) pause_briefly();
    }
    if (life == THREAD_ENDED) {
      join_ended_thread(t);
      life = THREAD_ABSENT;
    }
    if (life != THREAD_ABSENT) continue;
    acquire_lock(output_lock);
    write_output_masked(DISPLAY_GENERAL, "starting thread %d\n", t);
    release_lock(output_lock);
    thread_work[t].store(nullptr, std::memory_order_release);
    thread_life[t].store(THREAD_STARTING, std::memory_order_release);
    if (!start_worker_thread(t)) {
      write_output_masked(DISPLAY_ALWAYS, "ERROR.  thread %d could not be started; searching without it.\n", t);
      thread_life[t].store(THREAD_ABSENT, std::memory_order_relaxed);
      thread_work[t].store(THREAD_LEAVE, std::memory_order_release);  // never given work
      continue;
    }
    started = true;
  }
  // The main thread belongs to node 0, where its own records were placed.
  if (started && numa_enabled) set_thread_affinity(numa_node_masks[0]);
  for (int t = 1; t < count; t++)
    while (thread_life[t].load(std::memory_order_acquire) == THREAD_STARTING) pause_briefly();
}

int count_running_worker_threads() {
  int running = 0;
  for (int t = 1; t < MAX_THREADS; t++) {
    int life = thread_life[t].load(std::memory_order_acquire);
    running += life == THREAD_STARTING || life == THREAD_RUNNING;
  }
  return running;
}

void stop_worker_threads() {
  stop_flags.quit_requested.store(1, std::memory_order_release);
  for (int t = 1; t < MAX_THREADS; t++)
    if (thread_life[t].load(std::memory_order_acquire) != THREAD_ABSENT) join_ended_thread(t);
}

uint64_t search_node_count() {
  for (;;) {
    const uint32_t before = merge_sequence.load(std::memory_order_acquire);
    if (before & 1) {
      pause_briefly();
      continue;
    }
    // Acquire loads keep the second look at the mark after them.
    uint64_t total = context_pool[0] ? context_pool[0]->nodes.load(std::memory_order_acquire) : 0;
    // Every thread's records, also those of threads being told to leave.
    for (int i = 1; i < CONTEXT_POOL_SIZE; i++)
      if (const SearchContext* record = context_pool[i]) total += record->nodes.load(std::memory_order_acquire);
    if (merge_sequence.load(std::memory_order_relaxed) == before) return total;
  }
}

int split_search(SearchContext* record) {
  const int count = thread_count();
  if (count <= 1) return 0;
  const int owner = record->thread_index;
  acquire_lock(smp_lock);
  bool any_idle = false;
  for (int k = 0; k < count && !any_idle; k++) any_idle = thread_work[k].load(std::memory_order_relaxed) == nullptr;
  if (!any_idle || record->stop.load(std::memory_order_relaxed)) {
    release_lock(smp_lock);
    return 0;
  }
  driver.split_count++;
  // The owner is idle for this moment and normally works at its own split point too.
  thread_work[owner].store(nullptr, std::memory_order_relaxed);
  record->active_workers.store(0, std::memory_order_relaxed);
  int taken = 0;
  for (int k = 0; k < count; k++) {
    record->worker_contexts[k].store(nullptr, std::memory_order_relaxed);
    if (taken >= options.smpgroup || thread_work[k].load(std::memory_order_relaxed)) continue;
    SearchContext* block = allocate_split_block(record, k);
    if (!block) continue;
    block->thread_index = k;
    block->parent = record;
    record->worker_contexts[k].store(block, std::memory_order_relaxed);
    record->active_workers.fetch_add(1, std::memory_order_relaxed);
    taken++;
  }
  record->split_value = record->split_arguments.value;
  if (taken == 0) {
    // Restored before the lock opens: in the gap another split could recruit the owner.
    thread_work[owner].store(record, std::memory_order_relaxed);
    release_lock(smp_lock);
    return 0;
  }
  for (int k = 0; k < count; k++)
    if (SearchContext* block = record->worker_contexts[k].load(std::memory_order_relaxed))
      thread_work[k].store(block, std::memory_order_release);
  driver.busy_time += thread_cpu_centiseconds() - driver.work_start_time[owner];
  release_lock(smp_lock);
  wait_for_work(owner, record);
  return 1;
}
