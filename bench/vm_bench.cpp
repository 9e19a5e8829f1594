/*
** The interpreter's speed per instruction, in this process (no start-up, no
** database): a compiled template (a p-code file written by qnl-compile) is
** loaded once and run again and again; the number of instructions one run
** executes is counted by stepping through it once beforehand, so the time
** of a run divided by that number is the time per instruction.  Beside it,
** the work of bench/templates/loop.htm written in C++ ("native"): the
** baseline that shows what interpreting costs.
**
**   vm_bench loop.htm.p [Google Benchmark options]
*/
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cgi/page.h"
#include "vm/interpreter.h"
#include "vm/loader.h"

namespace {

std::string g_image;

void reset_machine() {
  for (t_Value& v : vm::stack) v = t_Value();
  vm::SP = 0;
  vm::PC = 0;
  vm::_accu = vm::accu = 0;
  vm::last_for_value = 0;
}

/* One run stepped instruction by instruction, counting them. */
uint64_t count_instructions() {
  reset_machine();
  uint64_t n = 0;
  while (vm::PC >= 0 && size_t(vm::PC) < vm::seg_exec.size()) {
    vm::parse_opcode(vm::seg_exec[size_t(vm::PC)]);
    ++n;
  }
  return n;
}

void BM_Template(benchmark::State& state) {
  std::string page;
  cgiOut.capture(&page);
  if (!load_program(g_image)) {
    state.SkipWithError("the p-code file does not load");
    return;
  }
  const uint64_t instructions = count_instructions();
  cgiOut.flush();
  const size_t page_bytes = page.size();
  for (auto _ : state) {
    page.clear();
    reset_machine();
    vm::run_program();
    cgiOut.flush();
    benchmark::DoNotOptimize(page.data());
  }
  if (page.size() != page_bytes) state.SkipWithError("runs wrote pages of different lengths");
  cgiOut.capture(nullptr);
  state.counters["instructions"] = double(instructions);
  state.counters["page_bytes"] = double(page_bytes);
}

/* bench/templates/loop.htm in C++: the same loops, texts and arithmetic,
   the form entry "n" in a map as the template keeps it. */
void BM_Native(benchmark::State& state) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz", digits = "0123456789";
  for (auto _ : state) {
    std::string page;
    for (int i = 1; i <= 300; ++i) {
      std::string s = letters.substr(size_t(i % 20), 6);
      for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      s.push_back('-');
      s.append(digits, 0, size_t(i % 10));
      benchmark::DoNotOptimize(s.data());
      if (double(s.size()) * 3 + double(i) / 7 - 2 > 100000) page += "x";
      for (int j = 1; j <= 10; ++j) {
        int r = (j * 17 + 3) % 5;
        benchmark::DoNotOptimize(r);
      }
    }
    std::map<std::string, std::string> entries;
    entries.emplace("n", std::string(1, '1'));
    while (std::stoi(entries["n"]) <= 200) entries["n"] = std::to_string(std::stoi(entries["n"]) + 1);
    page += entries["n"];
    benchmark::DoNotOptimize(page.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vm_bench FILE.p [benchmark options]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream image;
  image << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "vm_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  g_image = image.str();
  benchmark::RegisterBenchmark("template", BM_Template)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("native", BM_Native)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
