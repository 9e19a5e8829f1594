/*
** The builtins templates can call, by the exact lower-case name the call
** instruction looks up.  Only what is listed here is reachable from a
** template; any other name gives NOTSET.
**
** Adding a builtin: declare it in builtins.h and add one line here, keeping
** the table in byte order of the names (checked when the program is built).
*/
#include <algorithm>
#include <iterator>
#include <string_view>

#include "builtins/builtins.h"
#include "vm/dispatch.h"

namespace {

struct Entry {
  std::string_view name;
  Builtin fn;
};

constexpr Entry kBuiltins[] = {
    {"base_eval", base_eval},
    {"base_maintenance", base_maintenance},
    {"base_version", base_version},
};

constexpr bool by_name(const Entry& a, const Entry& b) { return a.name < b.name; }
static_assert(std::is_sorted(std::begin(kBuiltins), std::end(kBuiltins), by_name),
              "keep kBuiltins sorted by name");

}  // namespace

Builtin find_builtin(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  return (it != std::end(kBuiltins) && it->name == name) ? it->fn : nullptr;
}
