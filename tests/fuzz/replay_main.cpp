// Runs a fuzz target without libFuzzer: every file of the given folders (or files)
// once, then --iterations inputs made by mutating those seeds with a fixed-seed
// generator, so a plain build still drives the parser through odd inputs and a
// crash reproduces on the next run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Mutate(std::vector<uint8_t>& d, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!d.empty()) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // insert a random byte
        d.insert(d.begin() + static_cast<long>(d.empty() ? 0 : rng() % (d.size() + 1)), static_cast<uint8_t>(rng()));
        break;
      case 2:  // erase a run
        if (!d.empty()) {
          size_t at = rng() % d.size();
          size_t n = 1 + rng() % std::min<size_t>(16, d.size() - at);
          d.erase(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
        }
        break;
      case 3:  // interesting byte
        if (!d.empty()) {
          static const uint8_t kBytes[] = {0, 0xff, 0x7f, 0x80, '\r', '\n', ' ', ':', '"', '%', '/', '<', '>', '#', ';'};
          d[rng() % d.size()] = kBytes[rng() % sizeof kBytes];
        }
        break;
      case 4:  // duplicate a run
        if (!d.empty() && d.size() < (1u << 20)) {
          size_t at = rng() % d.size();
          size_t n = 1 + rng() % std::min<size_t>(64, d.size() - at);
          std::vector<uint8_t> run(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
          d.insert(d.begin() + static_cast<long>(at), run.begin(), run.end());
        }
        break;
      default:  // truncate
        if (!d.empty()) d.resize(rng() % d.size());
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 0;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) seeds.push_back(ReadAll(e.path()));
    } else if (std::filesystem::is_regular_file(p, ec)) {
      seeds.push_back(ReadAll(p));
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  std::mt19937 rng(12345);
  for (long i = 0; i < iterations; ++i) {
    std::vector<uint8_t> d = seeds[rng() % seeds.size()];
    Mutate(d, rng);
    LLVMFuzzerTestOneInput(d.data(), d.size());
  }
  std::printf("replayed %zu seeds and %ld mutated inputs\n", seeds.size(), iterations);
  return 0;
}
