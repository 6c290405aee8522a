// The loopback host number of every end-to-end test: the tests run in parallel, each with its
// node (or its absent node) on 127.0.0.<number>, port 8802. One number per test; a test that
// needs several nodes reserves a range.
#ifndef CHAINPERF_TESTS_E2E_HOSTS_H_
#define CHAINPERF_TESTS_E2E_HOSTS_H_

namespace e2e::host {

// command_line_test.cc
inline constexpr int kHelpAfterDial = 60;
inline constexpr int kWrongCounts = 61;
inline constexpr int kUnknownCommand = 62;
inline constexpr int kAddressWithPort = 63;
// transfer_test.cc
inline constexpr int kAmounts = 70;
inline constexpr int kBadAmounts = 71;
inline constexpr int kEmptyReply = 72;
inline constexpr int kOversizedReply = 73;
inline constexpr int kTransferPerf = 74;
inline constexpr int kTransferPerfBadNumbers = 75;
inline constexpr int kTransferPerfBadAmount = 76;
inline constexpr int kTransferPerfWithoutEnd = 77;
inline constexpr int kTransferNonUtf8 = 78;
inline constexpr int kTransferSlowNode = 79;
inline constexpr int kTransferManyWorkers = 80;
inline constexpr int kTransferPerfNoPause = 81;
inline constexpr int kTransferPerfTooManyWorkers = 170;
inline constexpr int kTransferPerfReplySizesFirst = 171;  // up to 171 + 2
inline constexpr int kTransferCompressedReplies = 174;
// norm_test.cc
inline constexpr int kNormPutGet = 90;
inline constexpr int kKeyForms = 91;
inline constexpr int kUnusableKeys = 92;
inline constexpr int kEmptyValue = 93;
inline constexpr int kRefusal = 94;
inline constexpr int kEmptyRefusal = 95;
inline constexpr int kNormNonUtf8 = 96;
inline constexpr int kNormPerfBatches = 97;
inline constexpr int kNormPerfNothing = 98;
inline constexpr int kNormPerfBadNumbers = 99;
inline constexpr int kNormPerfBadKey = 100;
inline constexpr int kNotFound = 101;
inline constexpr int kNormPerfCycles = 102;
// node_failure_test.cc
inline constexpr int kNodeDown = 110;  // nothing listens here
inline constexpr int kNodeStatus = 111;
inline constexpr int kSlowNode = 112;
inline constexpr int kStatusNamesFirst = 113;  // up to 113 + 7
// report_test.cc
inline constexpr int kReportRefusal = 130;
inline constexpr int kReportStatus = 131;
inline constexpr int kReportSlowNode = 132;
inline constexpr int kReportJson = 133;
inline constexpr int kReportHtml = 134;
inline constexpr int kReportSigterm = 135;
inline constexpr int kReportSigint = 136;
inline constexpr int kReportQuiet = 137;
inline constexpr int kReportMerge = 138;
// fault_test.cc
inline constexpr int kNodeKilledFirst = 140;     // up to 140 + 1, one per command
inline constexpr int kNodeRestartedFirst = 142;  // up to 142 + 1
inline constexpr int kSilentNode = 144;
inline constexpr int kSignalsFirst = 145;  // up to 145 + 3
// Hostile input: norm_test.cc, report_test.cc. (The IPv6 tests of command_line_test.cc and
// bench_run_test.cc use [::1]:8802, one at a time: CMakeLists.txt gives them one resource lock.)
inline constexpr int kNormGetLongValues = 150;
inline constexpr int kNormPerfHugeSize = 151;
inline constexpr int kReportPacedRate = 152;
inline constexpr int kReportIgnoredSettings = 153;
inline constexpr int kReportNotUtf8 = 249;
// bench_run_test.cc, bench_commit_test.cc
inline constexpr int kBenchRate = 200;
inline constexpr int kBenchBadFlags = 201;
inline constexpr int kBenchInflightCap = 202;
inline constexpr int kBenchRefuseAndStatus = 203;
inline constexpr int kBenchInterrupt = 204;
inline constexpr int kBenchGet = 205;
inline constexpr int kBenchTransfer = 206;
inline constexpr int kBenchStatusFirst = 207;  // up to 207 + 1
inline constexpr int kBenchInstantMining = 210;
inline constexpr int kBenchIntervalMining = 211;
inline constexpr int kBenchDropEvery = 212;
inline constexpr int kBenchStall = 213;
inline constexpr int kBenchNoVerify = 214;
// bench_pool_test.cc
inline constexpr int kBenchPool = 190;
inline constexpr int kBenchPoolShards = 191;
inline constexpr int kBenchPoolRefused = 192;
// metrics_endpoint_test.cc, metrics_test.cc
inline constexpr int kMetricsEndpoint = 230;
inline constexpr int kMetricsEndpointErrors = 231;
inline constexpr int kMetricsCommand = 232;
inline constexpr int kMetricsCommandErrors = 233;
inline constexpr int kMetricsDevnode = 234;
inline constexpr int kMetricsBench = 235;
inline constexpr int kMetricsBenchErrors = 236;
// devnode_chain_test.cc
inline constexpr int kChainFirstWrite = 180;
inline constexpr int kChainIntervalNormPerf = 181;
inline constexpr int kChainDropEvery = 182;
inline constexpr int kChainStall = 183;
inline constexpr int kChainManyConnections = 184;
// devnode_memory_test.cc
inline constexpr int kHalfOpenStreams = 185;
// bench_honest_test.cc
inline constexpr int kHonestInstant = 240;
inline constexpr int kHonestReplaced = 241;
inline constexpr int kHonestOverload = 242;
inline constexpr int kHonestSignal = 243;
inline constexpr int kHonestReports = 244;
// compare_test.cc
inline constexpr int kCompareNode = 193;
inline constexpr int kCompareDelayedNode = 194;
// interop_test.cc: the lean transport against each peer (devnode, go, python in that order)
inline constexpr int kInteropCallsFirst = 154;        // up to 154 + 2
inline constexpr int kInteropStreamLimitFirst = 157;  // up to 157 + 2
inline constexpr int kInteropGoawayFirst = 160;       // up to 160 + 2
inline constexpr int kInteropRestartFirst = 163;      // up to 163 + 2
inline constexpr int kInteropDevnodeFirst = 166;      // up to 166 + 2
inline constexpr int kInteropStall = 169;
inline constexpr int kInteropSilent = 175;
inline constexpr int kInteropAbsent = 176;  // nothing listens here
// bench_transport_test.cc
inline constexpr int kTransportsFirst = 10;  // up to 10 + 9
// distributed_test.cc
inline constexpr int kIndexedJob = 220;
inline constexpr int kAbortOnFail = 221;
inline constexpr int kSlurmJobArray = 222;  // the node of the Slurm job array
inline constexpr int kSlurmCluster = 223;   // its one-machine cluster's slurmctld and slurmd
// capacity_test.cc
inline constexpr int kCapacityFound = 245;
inline constexpr int kCapacityBelowMin = 246;
inline constexpr int kCapacityToolBound = 247;
inline constexpr int kCapacitySignal = 248;
// tests/package/check_package.sh: the installed chainperf-devnode and chainperf, up to 103 + 6
inline constexpr int kPackageFirst = 103;
// traffic_test.cc (50 to 59, 64 to 69 and 186 to 189 are this file's)
inline constexpr int kHistoryRecorded = 50;  // the node whose history is recorded
inline constexpr int kHistoryReplayed = 51;  // the node it is replayed against
inline constexpr int kKeySpace = 52;
inline constexpr int kMix = 53;
inline constexpr int kMixFromCurve = 54;
inline constexpr int kHistoryErrors = 55;
inline constexpr int kHistoryAbsent = 56;  // nothing listens here
inline constexpr int kMixShards = 57;
inline constexpr int kSameSeedFirst = 58;  // up to 58 + 1
inline constexpr int kStaleness = 66;      // (64 and 65 are measure/measure_traffic.sh's)
inline constexpr int kMixWorkloads = 67;   // per-workload figures (67 to 69, 186 to 189 kept)
inline constexpr int kCapacityBusyClient = 82;  // 82 to 89 are capacity's from here on
inline constexpr int kCapacityRefused = 83;     // nothing listens: nothing is dialled

// Networks of development nodes: 127.0.0.20 to 127.0.0.49. network_test.cc, three nodes each:
inline constexpr int kNetworkHealthyFirst = 20;         // up to 20 + 2
inline constexpr int kNetworkFollowerKilledFirst = 23;  // up to 23 + 2
inline constexpr int kNetworkMakerKilledFirst = 26;     // up to 26 + 2
inline constexpr int kNetworkBadListsFirst = 29;        // up to 29 + 1, nothing listens
inline constexpr int kNetworkShardsFirst = 31;          // up to 31 + 2
inline constexpr int kNetworkSlowNodeFirst = 34;        // up to 34 + 2
inline constexpr int kNetworkCapacityFirst = 195;  // up to 195 + 2
inline constexpr int kNetworkStickyFirst = 250;    // up to 250 + 2
// Commits on every node, network_test.cc, three nodes each:
inline constexpr int kNetworkCommitsHealthyFirst = 215;   // up to 215 + 2
inline constexpr int kNetworkDelayedFollowerFirst = 224;  // up to 224 + 2
inline constexpr int kNetworkStaleFollowerFirst = 227;    // up to 227 + 2
// src/devnode/network_test.cc serves its in-process networks on 127.0.0.45 (ports of its own
// per test).
inline constexpr int kNetworkDevnodeInProcess = 45;

}  // namespace e2e::host

#endif  // CHAINPERF_TESTS_E2E_HOSTS_H_
