#include "cli/parallel_run.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "cli/signals.h"
#include "engine/abatur.h"
#include "store/messages.h"

namespace Brenvale::Cli {

namespace {

constexpr std::chrono::milliseconds kPoll(200);

// A copy of the record without its data sets, which only the engine reads.
std::unique_ptr<Tessel::Data_analyse> Without_data(Tessel::Data_analyse& record) {
  std::vector<std::vector<Tessel::Data_analyse::Ensemble_X_et_Y>> data;
  data.swap(record.Bloc_set_val);
  auto copy = std::make_unique<Tessel::Data_analyse>(record);
  data.swap(record.Bloc_set_val);
  return copy;
}

}  // namespace

Parallel_repetitions::Parallel_repetitions(const Run_inputs& inputs, unsigned jobs,
                                           std::shared_ptr<std::atomic<bool>> finish)
    : inputs_(inputs), jobs_(jobs == 0 ? 1 : jobs), finish_(std::move(finish)) {}

Parallel_repetitions::~Parallel_repetitions() { Stop(); }

bool Parallel_repetitions::Cancelled() const {
  return inputs_.cancel && inputs_.cancel->load(std::memory_order_relaxed);
}

bool Parallel_repetitions::Finishing() const { return finish_ && finish_->load(std::memory_order_relaxed); }

void Parallel_repetitions::Start_locked(std::unique_ptr<Tessel::Data_analyse> prototype) {
  const Tot_data& store = *inputs_.store;
  total_ = store.Nb_itera_a_faire;
  type_test_ = store.Type_test;
  directive_run_ = inputs_.directive_run;
  nb_ligne_in_import_ = store.nb_ligne_in_import;
  sets_ = store.Central_variable;
  memory_limit_ = Process_memory_limit();
  // One copy of the data for every thread: the run's record lends its own.
  if (prototype->Borrowed_blocks == nullptr) {
    data_.swap(prototype->Bloc_set_val);
    prototype->Borrowed_blocks = &data_;
  }
  if (inputs_.refine) {
    swarm_curves_ = Swarm_curves(prototype->Blocks(), kSwarm_points_per_curve);
  }
  // The signals of a stop go to the main thread, which hands and saves the results.
  const Stop_signals_blocked blocked;
  // One job record per thread, the run's own among them, each without data of its own.
  try {
    for (unsigned i = 1; i < jobs_; ++i) {
      workers_.emplace_back(&Parallel_repetitions::Work, this, std::make_unique<Tessel::Data_analyse>(*prototype));
    }
    workers_.emplace_back(&Parallel_repetitions::Work, this, std::move(prototype));
  } catch (const std::system_error& error) {
    // Each thread reserves its stack: under an address space limit only so many start.
    const std::size_t started = workers_.size();
    start_refusal_ = "Error: Not enough memory for this run: " + std::to_string(jobs_) +
                     " jobs at once cannot be started (" + error.code().message() + ")" +
                     Memory_limit_text(memory_limit_) + "; it fits with --jobs " +
                     std::to_string(std::max<std::size_t>(1, started)) + " ";
    stopping_ = true;
  }
  started_ = true;
}

void Parallel_repetitions::Engine_call(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t /*seed*/) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) {
    // The run has built its data sets and passed its checks: every thread's record is a copy of it.
    Start_locked(std::move(job));
  }
  if (!start_refusal_.empty()) {
    Show_message(std::exchange(start_refusal_, std::string()));
    if (inputs_.cancel) inputs_.cancel->store(true);
    if (!job) job = std::make_unique<Tessel::Data_analyse>();
    return;
  }
  const std::int32_t r = next_to_hand_;
  // Polled as well: a cancellation may come from a signal handler, which cannot notify.
  while (!(finished_.count(r) != 0 || failure_ || ((Cancelled() || Finishing()) && next_to_start_ <= r) ||
           stopping_)) {
    changed_.wait_for(lock, kPoll);
  }
  if (failure_) {
    std::rethrow_exception(failure_);
  }
  const auto found = finished_.find(r);
  if (found == finished_.end() || !found->second.refusal.empty()) {
    if (found != finished_.end()) {
      Show_message(found->second.refusal);
    }
    // Not begun, as asked, or not computed: the run sees the flag and stops without reading back.
    if (inputs_.cancel) {
      inputs_.cancel->store(true);
    }
    if (!job) {
      job = std::make_unique<Tessel::Data_analyse>();
    }
    return;
  }
  job = std::move(found->second.job);
  finished_.erase(found);
  ++next_to_hand_;
  changed_.notify_all();
}

void Parallel_repetitions::Work(std::unique_ptr<Tessel::Data_analyse> record) {
  Repetition_fit fit(inputs_.refine, kSwarm_points_per_curve, inputs_.threads);
  fit.Share_swarm_curves(swarm_curves_);
  Use_built_in_bounds(inputs_, fit);
  fit.Set_profiles(inputs_.profiles);
  for (;;) {
    std::int32_t r = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto must_end = [this] {
        return stopping_ || failure_ || Cancelled() || Finishing() || next_to_start_ >= total_;
      };
      // Results wait for their turn in memory: a thread runs ahead of the one handed next only so far.
      const auto ahead_limit = static_cast<std::int64_t>(2) * jobs_;
      while (!must_end() && static_cast<std::int64_t>(next_to_start_) - next_to_hand_ >= ahead_limit) {
        changed_.wait_for(lock, kPoll);
      }
      if (must_end()) {
        return;
      }
      r = next_to_start_++;
    }
    Finished result;
    try {
      const auto k = static_cast<std::size_t>(
          Parameter_set_for_repetition(r, total_, directive_run_, nb_ligne_in_import_));
      Write_settings_and_bounds(sets_[k], type_test_, *record);
      // Every job's swarms are in memory at once. A repetition too large for one job alone is refused
      // by the run itself before it asks for it; one that fits alone but not beside the others is
      // refused here, with the number of jobs that would fit.
      if (auto refusal = Engine_memory_check(*record, memory_limit_, jobs_)) {
        const double each = Engine_memory_need(*record);
        const double room = memory_limit_.Bytes - Data_memory_need(*record);
        const auto fitting = room > 0.0 ? static_cast<unsigned long long>(room / each) : 0ULL;
        result.refusal = *refusal + (fitting >= 1 ? "; it fits with --jobs " + std::to_string(fitting) : "");
      } else {
        fit.Run(record, Repetition_seed(inputs_.seed, r));
      }
      result.job = Without_data(*record);
    } catch (const std::bad_alloc&) {
      result.refusal = Out_of_memory_message();
    } catch (const std::system_error& error) {
      // A fit's own threads that cannot start are memory too, as the jobs' threads are.
      if (error.code() != std::errc::resource_unavailable_try_again) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      result.refusal = "Error: Not enough memory for this run: the " + std::to_string(inputs_.threads) +
                       " threads of a fit cannot be started (" + error.code().message() + ")" +
                       Memory_limit_text(memory_limit_) + "; give fewer --threads ";
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.emplace(r, std::move(result));
    changed_.notify_all();
  }
}

std::string Parallel_repetitions::Out_of_memory_message() const {
  return "Error: Not enough memory for this run: a repetition could not get its memory with " +
         std::to_string(jobs_) + (jobs_ == 1 ? " job" : " jobs at once") + Memory_limit_text(memory_limit_) +
         (jobs_ > 1 ? "; try --jobs " + std::to_string(std::max(1U, jobs_ / 2)) : std::string()) + " ";
}

void Parallel_repetitions::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
  workers_.clear();
}

}  // namespace Brenvale::Cli
