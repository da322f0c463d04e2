// Parameters of a test process from a fixed map, through the parameter
// reader the base layer lets tests install.
#include "tests/support/params.h"

#include <utility>

#include "core/base/prmget.h"

namespace zyn::test {

void set_params(std::map<std::string, int32_t> values) {
  zyn::base::set_param_reader([values = std::move(values)](const char* name, int32_t* out) {
    const auto it = values.find(name);
    if (it == values.end()) return 12;
    *out = it->second;
    return 0;
  });
}

}  // namespace zyn::test
