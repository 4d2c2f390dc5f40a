#pragma once

// The rounds of a fault-injection test: how many it runs (VELTO_FAULT_ROUNDS when set, else its
// own number, which fits CI's budget) and the seed of their random choices (VELTO_FAULT_SEED
// when set, to replay a failure, else a fresh one). Both are printed, and every failure names
// its round, so that any failure can be run again exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace velto::testing {

struct FaultRounds {
    int rounds = 0;
    std::uint64_t seed = 0;
};

inline FaultRounds faultRounds(int defaultRounds) {
    FaultRounds chosen{.rounds = defaultRounds, .seed = std::random_device()()};
    if (const char* rounds = std::getenv("VELTO_FAULT_ROUNDS"); rounds && *rounds)
        chosen.rounds = std::max(1, std::atoi(rounds));
    if (const char* seed = std::getenv("VELTO_FAULT_SEED"); seed && *seed)
        chosen.seed = std::strtoull(seed, nullptr, 10);
    std::cout << "Fault injection: " << chosen.rounds << " rounds, seed " << chosen.seed
              << " (replay with VELTO_FAULT_SEED=" << chosen.seed << ")" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(chosen.seed));
    ::testing::Test::RecordProperty("rounds", chosen.rounds);
    return chosen;
}

}  // namespace velto::testing
