// Repetitions of one run computed ahead on several threads, each thread on its own job record, and
// handed to the background run in repetition order as its engine call, so that reading back, saving,
// progress and messages stay the run's own, in order. The records share one read-only copy of the
// data, and of the curves the swarm sees before a refinement.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_analyse.h"
#include "run/background_run.h"

namespace Brenvale::Cli {

class Parallel_repetitions {
 public:
  // inputs must outlive this object; its store is read at the first engine call. Once finish is
  // raised no repetition starts: those under way are handed over as usual, then the run is cancelled.
  Parallel_repetitions(const Run_inputs& inputs, unsigned jobs, std::shared_ptr<std::atomic<bool>> finish = {});
  ~Parallel_repetitions();
  Parallel_repetitions(const Parallel_repetitions&) = delete;
  Parallel_repetitions& operator=(const Parallel_repetitions&) = delete;

  // The run's engine call for its next repetition. The first call takes the run's record, data and
  // all: its data become the copy every thread's record reads. Every call returns job holding that
  // repetition's settings,
  // bounds and fit as Tessel::Abatur with the repetition's seed leaves them, but no data sets: the
  // run only reads results from it and writes settings into it, and never hands it to the engine.
  // A repetition that does not fit in memory with every job at once is not computed: its message is
  // shown and the run cancelled.
  void Engine_call(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed);

  // Stops the threads after their current engine calls and waits for them.
  void Stop();

 private:
  struct Finished {
    std::unique_ptr<Tessel::Data_analyse> job;  // results without data sets
    std::string refusal;                        // the memory message when it was not computed
  };

  void Start_locked(std::unique_ptr<Tessel::Data_analyse> prototype);
  void Work(std::unique_ptr<Tessel::Data_analyse> record);
  bool Cancelled() const;
  bool Finishing() const;
  // The message of a repetition that ran out of memory, with the limit and fewer jobs to try.
  std::string Out_of_memory_message() const;

  const Run_inputs& inputs_;
  const unsigned jobs_;
  const std::shared_ptr<std::atomic<bool>> finish_;
  Memory_limit memory_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool stopping_ = false;
  std::int32_t total_ = 0;
  std::uint16_t type_test_ = 0;
  bool directive_run_ = false;
  std::int32_t nb_ligne_in_import_ = 0;
  std::vector<Variable> sets_;  // taken before any result was read back
  Block_list data_;             // the run's data, read by every record that does not borrow others
  std::shared_ptr<const Block_list> swarm_curves_;  // Swarm_curves of the data, for every thread
  std::map<std::int32_t, Finished> finished_;
  std::int32_t next_to_start_ = 0;
  std::int32_t next_to_hand_ = 0;
  std::exception_ptr failure_;
  std::string start_refusal_;  // why the jobs' threads could not all start, until it is shown
  std::vector<std::thread> workers_;
};

}  // namespace Brenvale::Cli
