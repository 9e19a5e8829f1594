/*
** The interpreter's speed per instruction, in this process (no start-up, no
** database): a compiled template (a p-code file written by qnl-compile) is
** loaded once and run again and again; the number of instructions one run
** executes is counted by stepping through it once beforehand, so the time
** of a run divided by that number is the time per instruction.
**
**   vm_bench FILE.p [Google Benchmark options]
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
