// Executor names, action type numbers and the chain parameter records.
//
// Every transaction names in `execer` the executor that runs it and carries that executor's
// action message in `payload`; the message states its action twice, as a number in its type
// field and as the member set in its oneof `value`. The numbers below are that type field.
// They are not the oneof field numbers, and each executor counts on its own.
//
// Everything here is constant data: read-only from any thread without locking.
#ifndef CHAINPERF_TYPES_EXECUTOR_H_
#define CHAINPERF_TYPES_EXECUTOR_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace types {

// The built-in executors, in the order the chain lists them.
inline constexpr std::array<std::string_view, 9> AllowUserExec = {
    "coins", "ticket", "hashlock", "norm", "retrieve", "none", "token", "trade", "manage",
};

// True when a transaction may name `name` as its executor: a built-in name, compared byte for
// byte, or any name starting with "user." (the bare "user." included). `name` is the raw
// `execer` bytes; embedded NUL bytes take part in the comparison.
bool isAllowExecName(std::string_view name);

// "coins": CoinsAction.ty
inline constexpr int32_t CoinsActionTransfer = 1;
inline constexpr int32_t CoinsActionGenesis = 2;
inline constexpr int32_t CoinsActionWithdraw = 3;

// "ticket": TicketAction.ty (14 and 15 are unassigned)
inline constexpr int32_t TicketActionGenesis = 11;
inline constexpr int32_t TicketActionOpen = 12;
inline constexpr int32_t TicketActionClose = 13;
inline constexpr int32_t TicketActionMiner = 16;
inline constexpr int32_t TicketActionBind = 17;

// "hashlock": HashlockAction.ty
inline constexpr int32_t HashlockActionLock = 1;
inline constexpr int32_t HashlockActionSend = 2;
inline constexpr int32_t HashlockActionUnlock = 3;

// "norm": NormAction.ty
inline constexpr int32_t NormActionPut = 1;

// The key-value executor's name, and the query function that reads one key back (the query's
// payload is the key).
inline constexpr std::string_view kNormExecer = "norm";
inline constexpr std::string_view kNormGetFunc = "NormGet";

// "retrieve": RetrieveAction.ty
inline constexpr int32_t RetrieveActionPrepare = 1;
inline constexpr int32_t RetrieveActionPerform = 2;
inline constexpr int32_t RetrieveActionBackup = 3;
inline constexpr int32_t RetrieveActionCancel = 4;

// "token": TokenAction.Ty (5 is unassigned; the member `genesis` has no number)
inline constexpr int32_t TokenActionTransfer = 4;
inline constexpr int32_t TokenActionWithdraw = 6;
inline constexpr int32_t TokenActionPreCreate = 7;
inline constexpr int32_t TokenActionFinishCreate = 8;
inline constexpr int32_t TokenActionRevokeCreate = 9;

// "trade": Trade.ty. A sale is 0, the value of an unset type field, so an empty Trade carries
// the sale number without its member.
inline constexpr int32_t TradeActionSell = 0;
inline constexpr int32_t TradeActionBuy = 1;
inline constexpr int32_t TradeActionRevokeSell = 2;

// Consensus parameters of the chain. Amounts in units (one coin is 100000000 units), times in
// seconds unless typed as a duration.
struct ChainParam {
  int64_t CoinDevFund;
  int64_t CoinReward;
  int64_t FutureBlockTime;
  int64_t TicketPrice;
  int64_t TicketFrozenTime;
  int64_t TicketWithdrawTime;
  int64_t TicketMinerWaitTime;
  int64_t MaxTxNumber;    // transactions in one block
  uint32_t PowLimitBits;  // compact target: exponent byte, three-byte mantissa
  std::chrono::nanoseconds TargetTimespan;
  std::chrono::nanoseconds TargetTimePerBlock;
  int64_t RetargetAdjustmentFactor;
};

// The two parameter records; nothing here chooses between them. The references stay valid
// for the life of the process.
const ChainParam& chainBaseParam();
const ChainParam& chainV3Param();

}  // namespace types

#endif  // CHAINPERF_TYPES_EXECUTOR_H_
