// Deterministic test data for the benchmarks and the setup's sample: the same bytes on every
// machine for the same kind, size and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor::bench {

enum class CorpusKind { Text, Binary, Incompressible, Zeros, Mixed };

bool ParseCorpusKind(const std::string& name, CorpusKind* kind);
const char* CorpusKindName(CorpusKind kind);

// Fills `out` with `size` bytes of the kind. Mixed interleaves the other four in 1 MiB runs.
void MakeCorpus(CorpusKind kind, std::size_t size, std::uint32_t seed,
                std::vector<unsigned char>* out);

}  // namespace velmor::bench
