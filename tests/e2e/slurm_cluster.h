// A one-machine Slurm cluster for the end-to-end tests: tests/e2e/slurm_cluster.sh run under the
// test (munged, slurmctld and slurmd in namespaces of their own, state in a temporary folder),
// and Slurm's client commands pointed at it.
#ifndef CHAINPERF_TESTS_E2E_SLURM_CLUSTER_H_
#define CHAINPERF_TESTS_E2E_SLURM_CLUSTER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

// How a job ended, as slurmctld tells it: one per job, or per task of a job array.
struct SlurmJobEnd {
  std::string id;      // "12", or "12_3" for task 3 of array job 12
  std::string state;   // COMPLETED, FAILED, CANCELLED, TIMEOUT, ...
  int exit_code = -1;  // the batch script's exit status; -1 when a signal ended it
};

class SlurmCluster {
 public:
  // Starts a cluster whose daemons listen on Loopback(host) and waits until its one node takes
  // jobs. When it cannot (not root, the packages not installed, no namespaces, a daemon that does
  // not come up), skip_reason() says why and nothing of it is left running.
  explicit SlurmCluster(int host);
  // Stop.
  ~SlurmCluster();

  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;

  bool ready() const { return skip_reason_.empty(); }
  const std::string& skip_reason() const { return skip_reason_; }

  // Runs the client `program` (sbatch, scontrol, ...) with `args` against this cluster, `env`
  // ("NAME=value") added to its environment.
  Outcome Client(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) const;

  // Waits up to `timeout` until job `id` (each task, for an array) has ended; how each ended, or
  // nothing when one has not ended by then.
  std::optional<std::vector<SlurmJobEnd>> Wait(const std::string& id, milliseconds timeout) const;

  // The last lines of the cluster's logs, for a failure message.
  std::string Logs() const;

  // Kills every process of the cluster, its jobs included, and removes its folder. Returns how
  // many of its processes were still there 10 s later (0: nothing is left running). Later calls
  // return 0.
  int Stop();

 private:
  // The end of the cluster's process, if it has ended (not waiting).
  std::optional<int> Ended();

  std::string dir_;            // the temporary folder; empty when none was made
  std::string conf_;           // its slurm.conf
  pid_t pid_ = -1;             // unshare, the parent of the cluster's PID namespace
  std::string pid_namespace_;  // "pid:[inode]" of that namespace, once known
  std::string skip_reason_;
};

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_SLURM_CLUSTER_H_
