// Prints the adapter descriptions the program sees, one per line, so the end-to-end tests know
// what the real adapter query reports on this machine.
#include <cstdio>

#include "adapters/AdapterList.h"

int main() {
  vanto::CAdapterList adapters;
  if (!adapters.Enumerate()) return 1;
  for (std::uint32_t i = 0; i < adapters.GetCount(); ++i) std::puts(adapters.GetDescription(i));
  return 0;
}
